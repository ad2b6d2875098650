/* TILLGATE_API marks the functions that libtillgate exports. Building the
 * library defines TILLGATE_BUILDING_LIBRARY; a program that uses the library
 * defines nothing. */
#ifndef TILLGATE_INCLUDE_TILLGATE_EXPORT_H
#define TILLGATE_INCLUDE_TILLGATE_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TILLGATE_BUILDING_LIBRARY)
#define TILLGATE_API __declspec(dllexport)
#else
#define TILLGATE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define TILLGATE_API __attribute__((visibility("default")))
#else
#define TILLGATE_API
#endif

#endif /* TILLGATE_INCLUDE_TILLGATE_EXPORT_H */
