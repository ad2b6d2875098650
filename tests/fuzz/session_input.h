// The input of the session fuzz target, shared with the program that writes
// its seeds: two bytes that choose the operation and the settings, then the
// terminal's messages, each a record of one flags byte, a 2-byte big-endian
// length and that many bytes. A record's bytes are a context; the target
// wraps them in the envelope (plain, or encrypted with the key both sides
// hold) and in D2UD frames. A length past the end takes what is left.
#ifndef TILLGATE_TESTS_FUZZ_SESSION_INPUT_H
#define TILLGATE_TESTS_FUZZ_SESSION_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace session_input {

// Byte 0.
constexpr uint8_t kOperation = 0x03;    // an index into kCommands
constexpr uint8_t kEncrypt = 0x04;      // the engine and the terminal hold the transport key
constexpr uint8_t kFileLog = 0x08;      // the file log writer, else the console writer
constexpr uint8_t kTimeSync = 0x10;     // time sync with a time zone
constexpr uint8_t kCrc = 0x20;          // the terminal's frames carry a CRC-16
constexpr uint8_t kSmallFrames = 0x40;  // the terminal offers frames of kSmallFrame bytes
constexpr uint8_t kCancel = 0x80;       // a cancel is queued before the operation starts

// Byte 1.
constexpr uint8_t kDialogData = 0x03;  // an index into the target's `dialog_data` texts
constexpr uint8_t kCp1251 = 0x04;      // receipts recoded to Windows-1251
constexpr uint8_t kTrace = 0x08;       // log level 5 (trace), else 1
constexpr uint8_t kMaxWidth = 0x10;    // `receipt_maxwidth` set

// Purchase, print request, proxy-link request, dialog request.
constexpr int kCommands[4] = {1, 1202, 1203, 1201};
constexpr uint16_t kSmallFrame = 64;

// Record flags.
constexpr uint8_t kEncrypted = 0x01;  // encrypted when the key is held, else plain
constexpr uint8_t kRaw = 0x02;        // the bytes are the whole message: no envelope
constexpr uint8_t kSequence = 0x04;   // the engine's last sequence number goes in front

struct Record {
  uint8_t flags = 0;
  std::string bytes;
};

struct Input {
  uint8_t options = 0;
  uint8_t settings = 0;
  std::vector<Record> records;
};

// False for fewer than two bytes.
inline bool Parse(const uint8_t* data, size_t size, Input* in) {
  if (size < 2) return false;
  in->options = data[0];
  in->settings = data[1];
  size_t pos = 2;
  while (pos < size) {
    Record r;
    r.flags = data[pos++];
    size_t n = 0;
    for (int i = 0; i < 2 && pos < size; ++i) n = n << 8 | data[pos++];
    if (n > size - pos) n = size - pos;
    r.bytes.assign(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    in->records.push_back(r);
  }
  return true;
}

inline std::string Encode(Input const& in) {
  std::string out;
  out.push_back(static_cast<char>(in.options));
  out.push_back(static_cast<char>(in.settings));
  for (Record const& r : in.records) {
    out.push_back(static_cast<char>(r.flags));
    out.push_back(static_cast<char>(r.bytes.size() >> 8 & 0xFF));
    out.push_back(static_cast<char>(r.bytes.size() & 0xFF));
    out += r.bytes;
  }
  return out;
}

}  // namespace session_input

#endif  // TILLGATE_TESTS_FUZZ_SESSION_INPUT_H
