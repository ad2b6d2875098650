/*
 * Gives each endpoint result a short readable text for messages, and "?" for any value not listed.
 */
#include "tools/tillterm/endpoint.h"

namespace tillterm {

const char* IoText(Io io) {
  switch (io) {
    case Io::kOk:
      return "ok";
    case Io::kTimeout:
      return "time-out";
    case Io::kClosed:
      return "connection closed";
    case Io::kInterrupted:
      return "interrupted";
  }
  return "?";
}

}  // namespace tillterm
