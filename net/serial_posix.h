// What the POSIX serial layer does with a terminal's settings, for its tests.
#ifndef TILLGATE_NET_SERIAL_POSIX_H
#define TILLGATE_NET_SERIAL_POSIX_H

#include <termios.h>

#include "net/serial.h"

namespace pos_net {
namespace serial {

// Edits tio into a raw line (no canonical mode, echo, signals, character
// translation, software flow control or output processing), receiver on,
// modem lines ignored, reads returning at once, with the settings' speed,
// character size, parity and stop bits. Hardware flow control and the other
// bits stay as they were. 0, or -1 for a rate outside LineSettings::baud's list.
int SetLine(::termios& tio, LineSettings const& line);

}  // namespace serial
}  // namespace pos_net

#endif  // TILLGATE_NET_SERIAL_POSIX_H
