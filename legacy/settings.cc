/*
 * Parses key=value text files into four lookup tables. Settings::SetFile reads and trims each line
 * and passes a (key, value) pair to the virtual MakePair, and each subclass overrides MakePair to
 * store it in its own way. Cashreq keeps upper-cased string keys on top of built-in defaults.
 * Operations parses "type,id[,name]" values under numeric codes, RcConv maps codes to codes, and
 * RcResult maps codes to texts. In every table, a later pair with the same key replaces the
 * earlier one.
 */
#include "legacy/settings.h"

#include <utility>

#include "foundation/ex/file.h"
#include "foundation/ex/string.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/conv.h"
#include "legacy/registry_platform.h"

namespace pos_ecr {

// ---------------------------------------------------------------- Settings

void Settings::MakePair(std::string, std::string) {}

int Settings::SetFile(std::string const& path) {
  std::string const local = reg::LocalPath(path);
  tracelog::Debug("ECR custom settings file: %s", local.c_str());
  // Nothing is read when the file is absent; the error is logged only when ReportNotRegular gives
  // false, and -1 is returned either way.
  if (!ex::file::Exist(local)) {
    if (!ex::file::ReportNotRegular(local))
      tracelog::Error("ECR custom settings: file not exist: %s", local.c_str());
    return -1;
  }
  ex::File file(local);
  // Each GetLine call must move Cursor forward, or this loop never ends.
  while (file.Cursor() < file.Size()) {
    std::string const line =
        ex::string::trim::BothSide(file.GetLine(), ex::string::trim::WHITESPACE);
    // The comment test runs after trimming, so an indented "  # note" line is skipped too.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t const eq = line.find('=');
    if (eq == std::string::npos) {
      // A bare line such as "debug" becomes ("debug", "1") with its case kept, so each MakePair
      // decides on case: Cashreq upper-cases the key, while the numeric tables ignore it.
      MakePair(line, "1");
    } else {
      // Only the first "=" splits the line, so "a=b=c" gives ("A", "b=c"). Neither side is
      // trimmed, so "port = COM2" gives key "PORT " and value " COM2".
      MakePair(ex::string::Upper(line.substr(0, eq)), line.substr(eq + 1));
    }
  }
  return 0;
}

// ---------------------------------------------------------------- Cashreq

Cashreq::Cashreq() {
  // These defaults stay until a file pair with the same upper-case key replaces them.
  values_["PORT"] = "COM1";
  values_["SPEED"] = "115200";
  values_["PARITY"] = "0";
  values_["STOP"] = "0";
  values_["BYTE"] = "8";
  values_["TIMEOUT"] = "1000";
  values_["ADDR_IP"] = "127.0.0.1";
  values_["PORT_IP"] = "8000";
  values_["PPAD_IDLE_TO"] = "120000";
  values_["RC_CONVERT_FILE"] = "rc_conv.ini";
  values_["RC_RESOLVE_FILE"] = "rc_res.ini";
  values_["PPCHARSET"] = "CP1251";
  values_["OPCHARSET"] = "CP1251";
  values_["DEFAULT_RC_STRING"] = "See Term Screen";
  values_["TMS_SCRIPT_FILE"] = "tms.ini";
  values_["LOG_FOLDER_NAME"] = "Logs";
  values_["LOG_FOLDER_MODE"] = "770";
  values_["AUTH_CODE_FULL"] = "1";
  values_["TRACE_FILE"] = "trace.txt";
}

void Cashreq::MakePair(std::string key, std::string value) {
  values_[ex::string::Upper(key)] = std::move(value);
}

// The key is upper-cased, so ["port"] reaches PORT. An absent key is inserted with an empty value,
// which the Get* converters then receive.
std::string& Cashreq::operator[](std::string const& key) { return values_[ex::string::Upper(key)]; }

// The key is not upper-cased here, so IsExist("port") is false even when PORT is stored; callers
// must pass upper-case keys.
bool Cashreq::IsExist(std::string const& key) const {
  auto const it = values_.find(key);
  return it != values_.end() && it->second != "0";
}

int32_t Cashreq::GetLong(std::string const& key) { return utils::conv::ToLong((*this)[key]); }

int Cashreq::GetInt(std::string const& key) { return utils::conv::ToInt((*this)[key]); }

// Keeps only the low byte: a stored "321" gives 321 & 0xFF = 65.
char Cashreq::GetChar(std::string const& key) { return static_cast<char>(GetInt(key) & 0xFF); }

// Like IsExist, this takes the key as given, so only an upper-case key matches a stored entry.
void Cashreq::Delete(std::string const& key) { values_.erase(key); }

// ---------------------------------------------------------------- Operations

Operations::OpsParam::OpsParam(std::string const& text) : type(-1), id(-1) {
  size_t const first = text.find(',');
  // Text without a comma leaves type and id at -1 and the name empty.
  if (first == std::string::npos) return;
  type = utils::conv::ToInt(text.substr(0, first));
  std::string const rest = text.substr(first + 1);
  size_t const second = rest.find(',');
  // "3,7" gives type 3, id 7 and name "NONE"; "3,7,Sale,x" gives name "Sale,x".
  if (second == std::string::npos) {
    id = utils::conv::ToInt(rest);
    name = "NONE";
  } else {
    id = utils::conv::ToInt(rest.substr(0, second));
    name = rest.substr(second + 1);
  }
}

void Operations::MakePair(std::string key, std::string value) {
  if (!ex::string::IsNumber(key)) return;
  // A repeated code replaces the earlier entry.
  ops_.insert_or_assign(utils::conv::ToInt(key), OpsParam(value));
}

bool Operations::IsExist(int code) const { return ops_.count(code) != 0; }

int Operations::GetType(int code) const {
  auto const it = ops_.find(code);
  return it == ops_.end() ? -1 : it->second.type;
}

int Operations::GetId(int code) const {
  auto const it = ops_.find(code);
  return it == ops_.end() ? -1 : it->second.id;
}

std::string Operations::GetName(int code) const {
  auto const it = ops_.find(code);
  return it == ops_.end() ? "NONE" : it->second.name;
}

std::string Operations::GetNameById(int id) const {
  // The map iterates in ascending code order, so when several codes share an id, the lowest code's
  // name is returned.
  for (auto const& op : ops_) {
    if (op.second.id == id) return op.second.name;
  }
  return "NONE";
}

void Operations::Print() const {
  for (auto const& op : ops_) {
    tracelog::Debug("KEY: %03d VALUE: [%03d] [%03d] [%s]", op.first, op.second.type, op.second.id,
                    op.second.name.c_str());
  }
}

// ---------------------------------------------------------------- RcConv

void RcConv::MakePair(std::string key, std::string value) {
  // Both sides must pass IsNumber; a pair like "05=abc" is dropped whole.
  if (!ex::string::IsNumber(key) || !ex::string::IsNumber(value)) return;
  codes_[utils::conv::ToInt(key)] = utils::conv::ToInt(value);
}

int RcConv::operator[](int code) const {
  auto const it = codes_.find(code);
  // An unmapped code passes through unchanged: with no entry for 12, [12] gives 12.
  return it == codes_.end() ? code : it->second;
}

// ---------------------------------------------------------------- RcResult

void RcResult::MakePair(std::string key, std::string value) {
  if (!ex::string::IsNumber(key)) return;
  texts_[utils::conv::ToInt(key)] = std::move(value);
}

std::string RcResult::operator[](int code) const {
  auto const it = texts_.find(code);
  // A code without an entry gives default_text_.
  return it == texts_.end() ? default_text_ : it->second;
}

}  // namespace pos_ecr
