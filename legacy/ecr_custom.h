// CustomCashier: the engine configured from the legacy registry key and files,
// running legacy operation codes and converting each run's response code
// through "rc_conv.ini" into "rc.out" and the result values.
#ifndef TILLGATE_LEGACY_ECR_CUSTOM_H
#define TILLGATE_LEGACY_ECR_CUSTOM_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tillgate.h"
#include "legacy/registry.h"
#include "legacy/settings.h"
#include "legacy/user_auth.h"

namespace pos_ecr {

// Classes of legacy operations: the type of an "ops.ini" entry. An id of the
// classes kFirstClass to kLastClass runs the engine command that the
// adapter's table gives it; an id of kCardReadClass runs a card read or, when
// the table has none for it, no session.
constexpr int kFirstClass = 0;
constexpr int kLastClass = 3;
constexpr int kCardReadClass = 9;

// A value read through get(buf, size), which answers as tillgate::Cashier::Get;
// "" when it gives less than 1. A value too long for the first buffer of 1024
// bytes is read again whole, never from what the buffer held before.
template <typename GetFn>
std::string ReadValue(GetFn get) {
  std::vector<char> buf(1024);
  int n = get(buf.data(), static_cast<int>(buf.size()));
  if (n < 1) return std::string();
  if (static_cast<size_t>(n) >= buf.size()) {
    if (n == INT32_MAX) return std::string();
    buf.assign(static_cast<size_t>(n) + 1, '\0');
    n = get(buf.data(), static_cast<int>(buf.size()));
    if (n < 1 || static_cast<size_t>(n) >= buf.size()) return std::string();
  }
  return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace pos_ecr

// Like the engine, one thread at a time apart from Stop. Construction and End
// change process-wide state (trace level, log writer, registry handle): two
// adapters are not built, nor do they end runs, on two threads at once.
class CustomCashier : public tillgate::Cashier {
 public:
  // Reads the registry key, "cashreg.ini", "rc_res.ini", "rc_conv.ini" and
  // "ops.ini"; moves the base directory to the work directory; derives the
  // connection, receipt and log settings; sets the trace level and installs
  // the file log writer. Throws ex::Exception for an unsupported port type.
  CustomCashier();
  ~CustomCashier() override;

  // One legacy operation: the engine's response code, or 999 when the code
  // cannot run (the reason goes to standard output) or runs no session.
  int Run(int op) override;
  // Logs the build stamp.
  void LogStart() override;
  // Set(key, value, its length).
  virtual int SetString(std::string const& key, std::string const& value);

  // Converts the response code and writes it to "rc.out". Without ua it sets
  // response_code, original_response_code, received_text_message and
  // text_message. With ua it fills the structure's response code and its two
  // text fields instead; after a run's own End it reuses that conversion and
  // leaves "rc.out" alone. ua points to at least the bytes up to 666.
  void End(UserAuthInt* ua);
  // True when the last Run ended with End, so End(ua) will not convert again.
  bool RunConverted() const { return converted_; }

  // The "cashreg.ini" value of key (upper-cased; an absent key is added
  // empty), or fallback when that value is empty.
  std::string GetCashreqValue(std::string const& key, std::string const& fallback);
  // The parameter or setting name through Get; "" when it has no value.
  std::string GetValue(std::string const& name);
  // The base directory: the work directory, "/"-separated.
  std::string GetWorkDir() const { return base_dir; }

 private:
  // Fills the connection setting (and tcp_id) from PORT and its keys.
  void SetConnection();

  pos_ecr::Registry registry_;
  pos_ecr::Cashreq cashreq_;
  pos_ecr::RcConv rc_conv_;
  pos_ecr::RcResult rc_result_;
  pos_ecr::Operations operations_;

  // The last run's conversion, valid while converted_ is set.
  bool converted_;
  std::string original_rc_;  // response_code as the run left it
  int32_t converted_rc_;
};

#endif  // TILLGATE_LEGACY_ECR_CUSTOM_H
