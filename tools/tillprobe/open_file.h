// Opening the receipt data file by name: the one place where tillprobe meets
// the system's kinds of file.
#ifndef TILLGATE_TOOLS_TILLPROBE_OPEN_FILE_H
#define TILLGATE_TOOLS_TILLPROBE_OPEN_FILE_H

#include <cstdio>

namespace tillprobe {

// The named file open for reading in binary mode, the name taken as fopen
// takes it (on Windows in the ANSI code page); null when it does not open or
// is not a regular file. A directory, a device or a FIFO is closed unread,
// and opening a FIFO does not wait for a writer.
std::FILE* OpenRegularFile(const char* name);

}  // namespace tillprobe

#endif  // TILLGATE_TOOLS_TILLPROBE_OPEN_FILE_H
