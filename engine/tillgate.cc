// tillgate::Cashier: construction and the parameter and setting store.
// Its other members lie in engine/cashier_*.cc.
#include "engine/tillgate.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/ex/parserini.h"
#include "foundation/ex/string.h"
#include "foundation/pl/pl.h"
#include "foundation/tracelog/tracelog.h"

namespace tillgate {

const char ecr_version[] = "1.0.10";
const char cfg_env_name[] = "TILLGATE_PATH";

namespace {

// Names of at most this many bytes minus one are valid.
constexpr size_t kNameLimit = 100;

}  // namespace

std::string GetKeyValue(const char* name) {
  if (name == nullptr) return std::string();
  // strnlen never reads past kNameLimit bytes, so an unterminated name ends in the n >= kNameLimit
  // check instead of a longer read.
  size_t n = ::strnlen(name, kNameLimit);
  if (n == 0 || n >= kNameLimit) return std::string();
  std::string key(name, n);
  // The cast to unsigned char keeps bytes above 0x7F a valid argument for tolower.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// A set TILLGATE_PATH replaces "./": backslashes become slashes and a slash is appended, so
// "C:\pos" gives "C:/pos/"; an empty value stays empty and the files are looked up relative to the
// working directory.
Cashier::Cashier() : dialog_thread(nullptr), base_dir("./") {
  const char* env = std::getenv(cfg_env_name);
  if (env != nullptr) {
    base_dir = ex::string::Replace(std::string(env), '\\', '/');
    if (!base_dir.empty() && base_dir[base_dir.size() - 1] != '/') base_dir += '/';
  }

  // The level drops to FATAL before the settings file is read, and rises only if Log.Level holds a
  // valid value.
  tracelog::SetLevel(tracelog::LEVEL_FATAL);

  const std::string ini_path = base_dir + "cashier.ini";
  ex::ParserINI ini(ini_path);
  // Keys are lower-case so that Set and Get, which lower-case names, reach these same entries; the
  // file settings carry base_dir, so the default receipt file is "./check.txt".
  settings["dialog"] = ini.GetStr("Main", "Dialog", "0");
  settings["connection"] = ini.GetStr("Main", "Connection", "");
  settings["receipt_encoding"] = ex::string::Lower(ini.GetStr("Receipt", "Encoding", "utf8"));
  settings["receipt_maxwidth"] = ex::string::Lower(ini.GetStr("Receipt", "MaxWidth", ""));
  settings["receipt_file"] = base_dir + ini.GetStr("Receipt", "File", "check.txt");
  settings["outdata_file"] = base_dir + ini.GetStr("Receipt", "OutDataFile", "outdata.txt");
  settings["auth_code"] = ex::string::Lower(ini.GetStr("Main", "AuthCode", "0"));
  settings["log_max_count"] = ex::string::Lower(ini.GetStr("Log", "MaxCount", "100"));
  settings["encrypt_key"] = ini.GetStr("Key", "Transport", "");
  settings["time_sync"] = ini.GetStr("Main", "TimeSync", "0");
  settings["time_zone"] = ini.GetStr("Main", "TimeZone", "");
  settings["tcp_id"] = ini.GetStr("Main", "TcpID", "");

  int32_t level = ini.GetInt("Log", "Level", 0);
  int32_t type = ini.GetInt("Log", "Type", 0);
  // The unsigned cast turns a negative level into a huge one, so it is rejected together with
  // levels above LEVEL_TRACE.
  if (static_cast<uint32_t>(level) <= tracelog::LEVEL_TRACE) {
    tracelog::SetLevel(static_cast<tracelog::LEVEL>(level));
  }
  // Type 0 keeps whatever writer is installed, 1 installs a console writer, and any other value
  // installs a file writer.
  if (type == 1) {
    tracelog::SetLogWriter(std::shared_ptr<tracelog::ILogWriter>(new tracelog::ConsoleLogWriter()));
  } else if (type != 0) {
    SetFileLogWriter();
  }
  // A refused settings file leaves no log to say so: say it where the caller sees it.
  if (pl::file::not_regular(ini_path.c_str()))
    std::printf("ERROR: Cashier: %s: not a regular file\n", ini_path.c_str());
}

Cashier::~Cashier() { StopDialog(); }

std::string Cashier::Setting(std::string const& key) const {
  auto it = settings.find(key);
  return it == settings.end() ? std::string() : it->second;
}

void Cashier::Clear() { parameters.clear(); }

int Cashier::Set(const char* name, const char* value, int len) {
  std::string key = GetKeyValue(name);
  if (key.empty()) return -1;

  std::string v;
  if (value != nullptr)
    v = len < 0 ? std::string(value) : std::string(value, static_cast<size_t>(len));

  // A name from the parameter table is stored under its numeric key; any other name is a setting,
  // so Set("Receipt_File", ...) replaces the path read from the settings file.
  if (const Parameter* p = TagName().Find(key)) {
    parameters[p->key] = v;
  } else {
    settings[key] = v;
  }
  return 0;
}

int Cashier::Get(const char* name, char* buf, int size) {
  std::string key = GetKeyValue(name);
  if (key.empty()) return -1;

  const std::string* v = nullptr;
  if (const Parameter* p = TagName().Find(key)) {
    v = &parameters[p->key];
  } else {
    auto it = settings.find(key);
    if (it == settings.end()) return -1;
    v = &it->second;
  }
  // A value stored as "" reads as missing, the same as an absent setting.
  if (v->empty()) return -1;

  int n = static_cast<int>(v->size());
  // size must exceed n to leave room for the NUL: "643" needs a size of at least 4. With a smaller
  // buffer nothing is written, but 3 is still returned, so the caller can size a buffer and call
  // again.
  if (buf != nullptr && size > 0 && size > n) {
    std::memcpy(buf, v->data(), v->size());
    buf[n] = '\0';
  }
  return n;
}

void Cashier::LogStart() {}

int Cashier::GetTagName(const char* name) { return static_cast<int>(TagName().Key(name)); }

}  // namespace tillgate
