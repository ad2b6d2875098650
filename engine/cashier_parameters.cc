// tillgate::Cashier members: parameters to and from TLV elements, result log, out-data file.
#include "engine/tag_mapping.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/tillgate.h"
#include "foundation/ex/exception.h"
#include "foundation/ex/string.h"
#include "foundation/pl/pl.h"
#include "foundation/tlv/carddata.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/conv.h"

namespace tillgate {

namespace {

constexpr uint32_t kTagResponseCode = 0x1F858129;
constexpr uint32_t kTagRealResponseCode = 0x1F85812E;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Base-10 strtoul of a 32-bit unsigned long: leading blanks, an optional sign
// (a minus negates modulo 2^32), digits; 0 without digits, FF FF FF FF when
// the digits overflow 32 bits.
uint32_t ToULong32(std::string const& text) {
  const char* s = text.c_str();
  while (IsBlank(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = (*s++ == '-');
  uint64_t v = 0;
  bool digits = false;
  bool overflow = false;
  for (; IsDigit(*s); ++s) {
    digits = true;
    if (!overflow) {
      v = v * 10 + static_cast<uint64_t>(*s - '0');
      if (v > UINT32_MAX) overflow = true;
    }
  }
  if (!digits) return 0;
  if (overflow) return UINT32_MAX;
  uint32_t u = static_cast<uint32_t>(v);
  return negative ? static_cast<uint32_t>(0u - u) : u;
}

unsigned int KeyOf(const char* name) { return TagName().at(name); }

}  // namespace

std::string ASCII_BCD(std::string const& digits) {
  std::string out;
  out.reserve((digits.size() + 1) / 2);
  size_t i = 0;
  for (; i + 1 < digits.size(); i += 2) {
    char hi = digits[i];
    unsigned char lo = static_cast<unsigned char>(digits[i + 1]) & 0x0F;
    out += static_cast<char>(IsDigit(hi) ? ((hi - '0') << 4) | lo : 0x00);
  }
  if (i < digits.size()) {
    char c = digits[i];
    out += static_cast<char>(IsDigit(c) ? ((c - '0') << 4) | 0x0F : 0x0F);
  }
  return out;
}

std::string BCD_ASCII(tlvtag_t const& element) {
  std::string out;
  const unsigned char* p = element.value();
  if (p == nullptr) return out;
  for (size_t i = 0; i < element.length; ++i) {
    unsigned char nibbles[2] = {static_cast<unsigned char>(p[i] >> 4),
                                static_cast<unsigned char>(p[i] & 0x0F)};
    for (unsigned char n : nibbles) {
      if (n <= 9) out += static_cast<char>('0' + n);
    }
  }
  return out;
}

void Cashier::CollectTags(TlvBuff& ctx) {
  // The value of a present parameter, null when absent.
  auto present = [this](const char* name) -> const std::string* {
    auto it = parameters.find(KeyOf(name));
    return it == parameters.end() ? nullptr : &it->second;
  };
  auto amount = [&ctx, &present](const char* name, uint32_t tag, size_t min, size_t max,
                                 size_t width) {
    const std::string* v = present(name);
    if (v == nullptr || v->size() < min || v->size() > max) return;
    unsigned char bcd[6];
    utils::conv::int_bcd(utils::conv::ToLongLong(*v), bcd, width);
    ctx.set(tag, bcd, width);
  };
  auto text = [&ctx, &present](const char* name, uint32_t tag) {
    const std::string* v = present(name);
    if (v != nullptr && !v->empty()) ctx.set(tag, v->data(), v->size());
  };
  auto byte = [&ctx](std::string const& v, uint32_t tag) {
    unsigned char b = static_cast<unsigned char>(ToULong32(v) & 0xFF);
    ctx.set(tag, &b, 1);
  };
  auto digits = [&ctx, &present](const char* name, uint32_t tag, size_t min, size_t max) {
    const std::string* v = present(name);
    if (v == nullptr || v->size() < min || v->size() > max) return;
    std::string bcd = ASCII_BCD(*v);
    ctx.set(tag, bcd.data(), bcd.size());
  };

  amount("currency", 0x5F2A, 3, 4, 2);
  amount("amount", 0x1F8026, 1, 11, 6);
  amount("amount_cert", 0x1F8055, 1, 11, 6);
  text("basket_id", 0x1F8056);
  if (const std::string* v = present("stage_ec")) byte(*v, 0x1F8058);
  digits("pan", 0x5A, 1, 18);
  digits("expire", 0x5F24, 4, 4);
  text("terminal_id", 0x9F1C);
  if (const std::string* v = present("receipt_number")) {
    if (!v->empty()) {
      uint32_t n = ToULong32(*v);
      unsigned char le[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                             static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 24)};
      ctx.set(0x1F8010, le, sizeof(le));
    }
  }
  text("transaction_id", 0x1F8019);
  text("rrn", 0x1F800C);
  text("auth_code", 0x89);
  if (const std::string* v = present("account_type")) {
    if (!v->empty()) byte(*v, 0x1F8013);
  }
  for (int i = 0; i <= 9; ++i) {
    std::string name = ex::Format("cashier_data_%d", i);
    text(name.c_str(), 0x1F858130 + static_cast<uint32_t>(i));
  }
  if (const std::string* v = present("vcard_id")) {
    if (!v->empty()) ctx.set<int>(0x1F85813D, utils::conv::ToLong(*v));
  }
  amount("amount_cashback", 0x9F03, 1, 11, 6);
  if (const std::string* v = present("drop_reponse")) byte(*v, 0x1F878702);
  text("ecr_ref", 0x1F8107);
}

void Cashier::UpdateTags(TlvBuffView const& result) {
  auto store = [this](const char* name, std::string const& value) {
    parameters[KeyOf(name)] = value;
  };
  // Each row: when the element is present, the converted value replaces the parameter.
  auto as_text = [&](uint32_t tag, const char* name) {
    tlvtag_t e = result.findtag(tag);
    if (e) store(name, e.value<std::string>(std::string()));
  };
  auto as_digits = [&](uint32_t tag, const char* name) {
    tlvtag_t e = result.findtag(tag);
    if (e) store(name, BCD_ASCII(e));
  };
  auto as_amount = [&](uint32_t tag, const char* name) {
    tlvtag_t e = result.findtag(tag);
    if (e) store(name, ex::string::trim::Left(BCD_ASCII(e), "0"));
  };
  auto as_u8 = [&](uint32_t tag, const char* name) {
    tlvtag_t e = result.findtag(tag);
    if (e) store(name, utils::conv::ToStr(static_cast<long long>(e.value<unsigned char>(0))));
  };
  auto as_u16 = [&](uint32_t tag, const char* name) {
    tlvtag_t e = result.findtag(tag);
    if (e) store(name, utils::conv::ToStr(static_cast<long long>(e.value<unsigned short>(0))));
  };
  auto as_u32 = [&](uint32_t tag, const char* name) {
    tlvtag_t e = result.findtag(tag);
    if (e) store(name, utils::conv::ToStr(static_cast<long long>(e.value<unsigned int>(0u))));
  };
  auto as_code = [&](uint32_t tag, const char* name) {
    tlvtag_t e = result.findtag(tag);
    if (e) store(name, utils::conv::ToStr(static_cast<long long>(e.value<int>(-1))));
  };

  if (result.findtag(kTagResponseCode)) {
    as_code(kTagResponseCode, "response_code");
    as_code(kTagRealResponseCode, "real_response_code");
  } else {
    tracelog::Fatal("no response code !!!");
  }
  as_amount(0x5F2A, "currency");
  as_amount(0x1F8026, "amount");
  as_amount(0x1F8026, "result_amount");
  as_text(0x1F801B, "host_response_code");
  as_text(0x1F8034, "pan");
  as_digits(0x5F24, "expire");
  as_text(0x5F20, "cardholder");
  as_text(0x9F1C, "terminal_id");
  as_text(0x1F858140, "serial_number");
  as_text(0x1F858141, "mid");
  if (result.findtag(0x89)) {
    as_text(0x89, "auth_code");
    std::string& code = parameters[KeyOf("auth_code")];
    size_t blank = code.find(' ');
    if (blank != std::string::npos && Setting("auth_code") == "1") {
      store("auth_code_source", code.substr(blank + 1));
      code.erase(blank);
    }
  }
  as_digits(0x4F, "aid");
  as_digits(0x95, "tvr");
  as_text(0x50, "application_label");
  as_u16(0x9F15, "mcc");
  as_digits(0x9F21, "transaction_time");
  as_digits(0x9A, "transaction_date");
  as_digits(0x1F801D, "host_time");
  as_digits(0x1F801C, "host_date");
  as_text(0x1F8059, "hashed_pan");
  as_text(0x1F805A, "card");
  as_u32(0x1F85813D, "vcard_id");
  as_u8(0x1F858101, "transaction_status");
  as_u8(0x1F8003, "entry_mode");
  as_u8(0x1F85811B, "paysystem_type");
  as_text(0x9F24, "card_par");
  as_text(0x1F800C, "rrn");
  as_text(0x1F8019, "transaction_id");
  as_u32(0x1F8010, "receipt_number");
  as_text(0x1F8107, "ecr_ref");
}

void Cashier::ShowTags() {
  tracelog::Info("Show result:");
  for (auto const& row : TagName()) {
    if (row.first == "receipt_slip") continue;
    auto it = parameters.find(row.second);
    if (it == parameters.end()) continue;
    // Card data by the kind of the parameter's element, as in every dump.
    std::string shown =
        carddata::Mask(carddata::KindOf(row.second), std::string(it->second.c_str()));
    tracelog::Info("%20s: %s", row.first.c_str(), shown.c_str());
  }
}

void Cashier::WriteTags() {
  std::string text;
  for (auto const& row : TagName()) {
    if (row.first == "receipt_slip") continue;
    auto it = parameters.find(row.second);
    if (it == parameters.end()) continue;
    // One line per value: a CR or LF inside it (a host text, a cardholder
    // name) is written as a blank, so that no value starts a line of its own.
    std::string value(it->second.c_str());
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    text += ex::Format("%s=%s\n", row.first.c_str(), value.c_str());
  }
  if (text.empty()) return;
  std::string const path = Setting("outdata_file");
  if (path.empty()) return;
  // Replaced whole, never cut short, and readable by its owner alone (it
  // holds card data). A file that cannot be written goes, so that no earlier
  // operation's result is read as this one's.
  if (pl::file::replace(path.c_str(), text.data(), text.size()) == 0) return;
  pl::file::unlink(path.c_str());
  tracelog::Error("Cashier: WriteTags: out-data file not written: %s", path.c_str());
}

}  // namespace tillgate
