// tillgate::Cashier: construction and the parameter and setting store.
// Its other members lie in engine/cashier_*.cc.
#include "engine/tillgate.h"

#include <cctype>
#include <cstdint>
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

constexpr unsigned int Pseudo(int32_t key) { return static_cast<unsigned int>(key); }

const std::map<std::string, unsigned int>& BuildTagNames() {
  static const std::map<std::string, unsigned int> tag_name = {
      {"amount", 0x1F8026},
      {"amount_cert", 0x1F8055},
      {"basket_id", 0x1F8056},
      {"stage_ec", 0x1F8058},
      {"currency", 0x5F2A},
      {"pan", 0x5A},
      {"expire", 0x5F24},
      {"terminal_id", 0x9F1C},
      {"rrn", 0x1F800C},
      {"auth_code", 0x89},
      {"auth_code_source", 0x8A},
      {"aid", 0x4F},
      {"application_label", 0x50},
      {"tvr", 0x95},
      {"mcc", 0x9F15},
      {"receipt_number", 0x1F8010},
      {"transaction_id", 0x1F8019},
      {"transaction_date", 0x9A},
      {"transaction_time", 0x9F21},
      {"host_date", 0x1F801C},
      {"host_time", 0x1F801D},
      {"account_type", 0x1F8013},
      {"original_amount", 0x1F802B},
      {"result_amount", 0x1F8029},
      {"card_par", 0x9F24},
      {"ecr_ref", 0x1F8107},
      {"cashier_data_0", 0x1F858130},
      {"cashier_data_1", 0x1F858131},
      {"cashier_data_2", 0x1F858132},
      {"cashier_data_3", 0x1F858133},
      {"cashier_data_4", 0x1F858134},
      {"cashier_data_5", 0x1F858135},
      {"cashier_data_6", 0x1F858136},
      {"cashier_data_7", 0x1F858137},
      {"cashier_data_8", 0x1F858138},
      {"cashier_data_9", 0x1F858139},
      {"serial_number", 0x1F858140},
      {"cardholder", 0x5F20},
      {"mid", 0x1F858141},
      {"hashed_pan", 0x1F8059},
      {"card", 0x1F805A},
      {"vcard_id", 0x1F85813D},
      {"amount_cashback", 0x9F03},
      {"entry_mode", 0x1F8003},
      {"paysystem_type", 0x1F85811B},
      {"drop_reponse", 0x1F878702},
      {"real_response_code", 0x1F85812E},
      {"transaction_status", 0x1F858101},
      {"command", Pseudo(-1)},
      {"response_code", Pseudo(-2)},
      {"text_message", Pseudo(-4)},
      {"addr_ip", Pseudo(-8)},
      {"port_ip", Pseudo(-9)},
      {"received_text_message", Pseudo(-10)},
      {"original_response_code", Pseudo(-11)},
      {"host_response_code", Pseudo(-12)},
      {"receipt_slip", Pseudo(-13)},
  };
  return tag_name;
}

// Looks name up in the table: its key, or false.
bool FindKey(std::string const& name, unsigned int& key) {
  const std::map<std::string, unsigned int>& table = TagName();
  auto it = table.find(name);
  if (it == table.end()) return false;
  key = it->second;
  return true;
}

}  // namespace

// The function-local static is built once, safely for concurrent first calls.
std::map<std::string, unsigned int> const& TagName() { return BuildTagNames(); }

std::string GetKeyValue(const char* name) {
  if (name == nullptr) return std::string();
  size_t n = ::strnlen(name, kNameLimit);
  if (n == 0 || n >= kNameLimit) return std::string();
  std::string key(name, n);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

Cashier::Cashier() : dialog_thread(nullptr), base_dir("./") {
  const char* env = std::getenv(cfg_env_name);
  if (env != nullptr) {
    base_dir = ex::string::Replace(std::string(env), '\\', '/');
    if (!base_dir.empty() && base_dir[base_dir.size() - 1] != '/') base_dir += '/';
  }

  tracelog::SetLevel(tracelog::LEVEL_FATAL);

  ex::ParserINI ini(base_dir + "cashier.ini");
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
  if (static_cast<uint32_t>(level) <= tracelog::LEVEL_TRACE) {
    tracelog::SetLevel(static_cast<tracelog::LEVEL>(level));
  }
  if (type == 1) {
    tracelog::SetLogWriter(std::shared_ptr<tracelog::ILogWriter>(new tracelog::ConsoleLogWriter()));
  } else if (type != 0) {
    SetFileLogWriter();
  }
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

  unsigned int tag = 0;
  if (FindKey(key, tag)) {
    parameters[tag] = v;
  } else {
    settings[key] = v;
  }
  return 0;
}

int Cashier::Get(const char* name, char* buf, int size) {
  std::string key = GetKeyValue(name);
  if (key.empty()) return -1;

  const std::string* v = nullptr;
  unsigned int tag = 0;
  if (FindKey(key, tag)) {
    v = &parameters[tag];
  } else {
    auto it = settings.find(key);
    if (it == settings.end()) return -1;
    v = &it->second;
  }
  if (v->empty()) return -1;

  int n = static_cast<int>(v->size());
  if (buf != nullptr && size > 0 && size > n) {
    std::memcpy(buf, v->data(), v->size());
    buf[n] = '\0';
  }
  return n;
}

void Cashier::LogStart() {}

int Cashier::GetTagName(const char* name) {
  unsigned int key = 0;
  if (!FindKey(std::string(name), key)) return 0;
  return static_cast<int>(key);
}

}  // namespace tillgate
