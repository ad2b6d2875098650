// tillgate::Cashier members: the parameter table read both ways, the result log, out-data file.
#include "engine/parameters.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/ex/exception.h"
#include "foundation/ex/string.h"
#include "foundation/pl/pl.h"
#include "foundation/tlv/carddata.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/conv.h"

namespace tillgate {

namespace {

// Keys for names with no terminal element are negative numbers wrapped to uint32_t, so -1 becomes
// 0xFFFFFFFF; none is ever sent, and the two read back are found by their elements, not their
// keys.
constexpr uint32_t Pseudo(int32_t key) { return static_cast<uint32_t>(key); }

// No upper length limit.
constexpr size_t kAny = SIZE_MAX;

// Never sent; never read.
constexpr Parameter::Sent kNotSent = {0, Encoding::kNone, 0, 0};
// Order 0 is what the ParameterTable constructor skips, which keeps such rows out of the sent and
// received lists.
constexpr Parameter::Received kNotRead = {0, 0, Decoding::kNone};

// Sent when not empty.
constexpr Parameter::Sent SentAs(uint8_t order, Encoding encoding) {
  // A minimum of 1 keeps empty values from being sent.
  return {order, encoding, 1, kAny};
}
// Sent when its length lies in [min, max].
constexpr Parameter::Sent SentAs(uint8_t order, Encoding encoding, size_t min, size_t max) {
  return {order, encoding, min, max};
}
constexpr Parameter::Received ReadAs(uint8_t order, uint32_t element, Decoding decoding) {
  return {order, element, decoding};
}

using E = Encoding;
using D = Decoding;

// Every parameter: name, key, how it is sent in the first command, how the
// result gives it back. SentAs(n, ...) is the n-th element set; ReadAs(n,
// element, ...) the n-th element read.
const Parameter kParameters[] = {
    {"amount", tag::Amount, SentAs(2, E::kPacked6, 1, 11), ReadAs(4, tag::Amount, D::kAmount)},
    {"amount_cert", tag::AmountCert, SentAs(3, E::kPacked6, 1, 11), kNotRead},
    {"basket_id", tag::BasketId, SentAs(4, E::kText), kNotRead},
    {"stage_ec", tag::StageEc, SentAs(5, E::kByte, 0, kAny), kNotRead},
    {"currency", tag::Currency, SentAs(1, E::kPacked2, 3, 4), ReadAs(3, tag::Currency, D::kAmount)},
    {"pan", tag::Pan, SentAs(6, E::kDigits, 1, 18), ReadAs(7, tag::MaskedPan, D::kText)},
    {"expire", tag::ExpiryDate, SentAs(7, E::kDigits, 4, 4),
     ReadAs(8, tag::ExpiryDate, D::kDigits)},
    {"terminal_id", tag::TerminalId, SentAs(8, E::kText), ReadAs(10, tag::TerminalId, D::kText)},
    {"rrn", tag::Rrn, SentAs(11, E::kText), ReadAs(29, tag::Rrn, D::kText)},
    {"auth_code", tag::AuthCode, SentAs(12, E::kText), ReadAs(13, tag::AuthCode, D::kAuthCode)},
    {"auth_code_source", tag::AuthCodeSource, kNotSent, kNotRead},
    {"aid", tag::Aid, kNotSent, ReadAs(14, tag::Aid, D::kDigits)},
    {"application_label", tag::ApplicationLabel, kNotSent,
     ReadAs(16, tag::ApplicationLabel, D::kText)},
    {"tvr", tag::Tvr, kNotSent, ReadAs(15, tag::Tvr, D::kDigits)},
    {"mcc", tag::Mcc, kNotSent, ReadAs(17, tag::Mcc, D::kU16)},
    {"receipt_number", tag::ReceiptNumber, SentAs(9, E::kU32),
     ReadAs(31, tag::ReceiptNumber, D::kU32)},
    {"transaction_id", tag::TransactionId, SentAs(10, E::kText),
     ReadAs(30, tag::TransactionId, D::kText)},
    {"transaction_date", tag::TransactionDate, kNotSent,
     ReadAs(19, tag::TransactionDate, D::kDigits)},
    {"transaction_time", tag::TransactionTime, kNotSent,
     ReadAs(18, tag::TransactionTime, D::kDigits)},
    {"host_date", tag::HostDate, kNotSent, ReadAs(21, tag::HostDate, D::kDigits)},
    {"host_time", tag::HostTime, kNotSent, ReadAs(20, tag::HostTime, D::kDigits)},
    {"account_type", tag::AccountType, SentAs(13, E::kByte), kNotRead},
    {"original_amount", tag::OriginalAmount, kNotSent, kNotRead},
    {"result_amount", tag::ResultAmount, kNotSent, ReadAs(5, tag::Amount, D::kAmount)},
    {"card_par", tag::CardPar, kNotSent, ReadAs(28, tag::CardPar, D::kText)},
    {"ecr_ref", tag::EcrRef, SentAs(27, E::kText), ReadAs(32, tag::EcrRef, D::kText)},
    {"cashier_data_0", tag::CashierData0, SentAs(14, E::kText), kNotRead},
    {"cashier_data_1", tag::CashierData0 + 1, SentAs(15, E::kText), kNotRead},
    {"cashier_data_2", tag::CashierData0 + 2, SentAs(16, E::kText), kNotRead},
    {"cashier_data_3", tag::CashierData0 + 3, SentAs(17, E::kText), kNotRead},
    {"cashier_data_4", tag::CashierData0 + 4, SentAs(18, E::kText), kNotRead},
    {"cashier_data_5", tag::CashierData0 + 5, SentAs(19, E::kText), kNotRead},
    {"cashier_data_6", tag::CashierData0 + 6, SentAs(20, E::kText), kNotRead},
    {"cashier_data_7", tag::CashierData0 + 7, SentAs(21, E::kText), kNotRead},
    {"cashier_data_8", tag::CashierData0 + 8, SentAs(22, E::kText), kNotRead},
    {"cashier_data_9", tag::CashierData0 + 9, SentAs(23, E::kText), kNotRead},
    {"serial_number", tag::SerialNumber, kNotSent, ReadAs(11, tag::SerialNumber, D::kText)},
    {"cardholder", tag::Cardholder, kNotSent, ReadAs(9, tag::Cardholder, D::kText)},
    {"mid", tag::MerchantId, kNotSent, ReadAs(12, tag::MerchantId, D::kText)},
    {"hashed_pan", tag::HashedPan, kNotSent, ReadAs(22, tag::HashedPan, D::kText)},
    {"card", tag::Card, kNotSent, ReadAs(23, tag::Card, D::kText)},
    {"vcard_id", tag::VcardId, SentAs(24, E::kI32), ReadAs(24, tag::VcardId, D::kU32)},
    {"amount_cashback", tag::AmountCashback, SentAs(25, E::kPacked6, 1, 11), kNotRead},
    {"entry_mode", tag::EntryMode, kNotSent, ReadAs(26, tag::EntryMode, D::kU8)},
    {"paysystem_type", tag::PaysystemType, kNotSent, ReadAs(27, tag::PaysystemType, D::kU8)},
    {"drop_reponse", tag::DropResponse, SentAs(26, E::kByte, 0, kAny), kNotRead},
    {"real_response_code", tag::RealResponseCode, kNotSent,
     ReadAs(2, tag::RealResponseCode, D::kCode)},
    {"transaction_status", tag::TransactionStatus, kNotSent,
     ReadAs(25, tag::TransactionStatus, D::kU8)},
    {"command", Pseudo(-1), kNotSent, kNotRead},
    {"response_code", Pseudo(-2), kNotSent, ReadAs(1, tag::ResponseCode, D::kCode)},
    {"text_message", Pseudo(-4), kNotSent, kNotRead},
    {"addr_ip", Pseudo(-8), kNotSent, kNotRead},
    {"port_ip", Pseudo(-9), kNotSent, kNotRead},
    {"received_text_message", Pseudo(-10), kNotSent, kNotRead},
    {"original_response_code", Pseudo(-11), kNotSent, kNotRead},
    {"host_response_code", Pseudo(-12), kNotSent, ReadAs(6, tag::HostResponseCode, D::kText)},
    {"receipt_slip", Pseudo(-13), kNotSent, kNotRead},
};

// ASCII digits only, whatever the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) {
  // The same six characters as isspace in the C locale.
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
  // 64 bits hold any 32-bit value times 10 plus 9, so the digit that crosses the limit cannot wrap
  // before the check.
  uint64_t v = 0;
  bool digits = false;
  bool overflow = false;
  for (; IsDigit(*s); ++s) {
    digits = true;
    // After an overflow the remaining digits are still consumed but no longer added.
    if (!overflow) {
      v = v * 10 + static_cast<uint64_t>(*s - '0');
      if (v > UINT32_MAX) overflow = true;
    }
  }
  if (!digits) return 0;
  if (overflow) return UINT32_MAX;
  uint32_t u = static_cast<uint32_t>(v);
  // "  -1" gives 0u - 1 = 4294967295, "4294967296" gives UINT32_MAX, "12ab" gives 12 and "abc"
  // gives 0.
  return negative ? static_cast<uint32_t>(0u - u) : u;
}

// Packed digits come from decimal digits only: any other character would
// reach the terminal as another value.
bool IsPacked(Encoding encoding) {
  return encoding == Encoding::kPacked2 || encoding == Encoding::kPacked6 ||
         encoding == Encoding::kDigits;
}

// True when the value is min to max decimal digits.
bool DigitsWithin(std::string const& v, Parameter::Sent const& sent) {
  // expire allows exactly 4 digits, so "1225" passes while "125" and "12a5" do not.
  return v.size() >= sent.min && v.size() <= sent.max && std::all_of(v.begin(), v.end(), IsDigit);
}

// Why a value of p is not sent; the value itself may be card data.
void Refuse(Parameter const& p) {
  // Every packed row has a finite maximum (11, 4, 18 or 4), so kAny never reaches this message.
  const unsigned min = static_cast<unsigned>(p.sent.min);
  const unsigned max = static_cast<unsigned>(p.sent.max);
  if (min == max)
    tracelog::Error("Cashier: CollectTags: %s not sent: it must be %u decimal digits", p.name, min);
  else
    tracelog::Error("Cashier: CollectTags: %s not sent: it must be %u to %u decimal digits", p.name,
                    min, max);
}

// Results people search the log for: shown as they are.
bool IsReference(std::string const& name) {
  static const char* const kReferences[] = {"rrn", "auth_code",     "terminal_id",
                                            "mid", "serial_number", "aid"};
  // Compared as std::string, so a name must match one entry exactly.
  return std::find(std::begin(kReferences), std::end(kReferences), name) != std::end(kReferences);
}

}  // namespace

// rows_ is sorted by name so that Find can search it by halves; sent_ and received_ are filled
// only after rows_ has its final size and point into it.
ParameterTable::ParameterTable() : rows_(std::begin(kParameters), std::end(kParameters)) {
  std::sort(rows_.begin(), rows_.end(), [](Parameter const& a, Parameter const& b) {
    return std::string(a.name) < std::string(b.name);
  });
  for (Parameter const& p : rows_) {
    if (p.sent.order != 0) sent_.push_back(&p);
    if (p.received.order != 0) received_.push_back(&p);
  }
  // Send orders 1 to 27 and read orders 1 to 32 are each used once, so the unstable sort still
  // gives a single order.
  std::sort(sent_.begin(), sent_.end(),
            [](const Parameter* a, const Parameter* b) { return a->sent.order < b->sent.order; });
  std::sort(received_.begin(), received_.end(), [](const Parameter* a, const Parameter* b) {
    return a->received.order < b->received.order;
  });
}

const Parameter* ParameterTable::Find(std::string const& name) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), name,
                             [](Parameter const& p, std::string const& n) { return p.name < n; });
  // Null for an unknown name.
  return it != rows_.end() && name == it->name ? &*it : nullptr;
}

uint32_t ParameterTable::Key(std::string const& name) const {
  const Parameter* p = Find(name);
  // An unknown name gives key 0.
  return p == nullptr ? 0 : p->key;
}

// The function-local static is built once, safely for concurrent first calls.
ParameterTable const& TagName() {
  // Built on the first call, so the sorting runs once per process.
  static const ParameterTable table;
  return table;
}

std::string ASCII_BCD(std::string const& digits) {
  // Two digits go in each byte, the first in the high nibble, and an odd count ends with an F low
  // nibble: "12345" gives 12 34 5F.
  std::string out;
  out.reserve((digits.size() + 1) / 2);
  size_t i = 0;
  for (; i + 1 < digits.size(); i += 2) {
    char hi = digits[i];
    unsigned char lo = static_cast<unsigned char>(digits[i + 1]) & 0x0F;
    // CollectTags passes only strings that DigitsWithin accepted, so the non-digit cases here do
    // not arise from it.
    out += static_cast<char>(IsDigit(hi) ? ((hi - '0') << 4) | lo : 0x00);
  }
  if (i < digits.size()) {
    char c = digits[i];
    out += static_cast<char>(IsDigit(c) ? ((c - '0') << 4) | 0x0F : 0x0F);
  }
  return out;
}

// Nibbles above 9 are dropped, so the F padding vanishes and 12 34 5F reads back as "12345"; a
// null value gives an empty string.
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

// Encodes each parameter that has a send rule into ctx in send order; a parameter never set is not
// sent at all.
void Cashier::CollectTags(TlvBuff& ctx) {
  for (const Parameter* p : TagName().Sent()) {
    auto it = parameters.find(p->key);
    if (it == parameters.end()) continue;
    std::string const& v = it->second;
    // An empty value is one not given (a Get makes it), not a wrong one.
    if (IsPacked(p->sent.encoding) && !v.empty() && !DigitsWithin(v, p->sent)) {
      Refuse(*p);
      continue;
    }
    // A value outside [min, max] is skipped silently: an empty text fails min 1, while stage_ec
    // and drop_reponse, with min 0, send an empty value as byte 00 because ToULong32 gives 0.
    if (v.size() < p->sent.min || v.size() > p->sent.max) continue;
    switch (p->sent.encoding) {
      case Encoding::kText:
        ctx.set(p->key, v.data(), v.size());
        break;
      case Encoding::kPacked2:
      case Encoding::kPacked6: {
        // Currency takes 2 packed bytes and the amounts take 6; the digits go through ToLongLong
        // before int_bcd.
        const size_t width = p->sent.encoding == Encoding::kPacked2 ? 2 : 6;
        unsigned char bcd[6];
        utils::conv::int_bcd(utils::conv::ToLongLong(v), bcd, width);
        ctx.set(p->key, bcd, width);
        break;
      }
      case Encoding::kDigits: {
        std::string bcd = ASCII_BCD(v);
        ctx.set(p->key, bcd.data(), bcd.size());
        break;
      }
      case Encoding::kByte: {
        // Only the low byte goes, so "300" is sent as 44.
        unsigned char b = static_cast<unsigned char>(ToULong32(v) & 0xFF);
        ctx.set(p->key, &b, 1);
        break;
      }
      case Encoding::kU32: {
        uint32_t n = ToULong32(v);
        // Little-endian, so "1" becomes 01 00 00 00.
        unsigned char le[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                               static_cast<unsigned char>(n >> 16),
                               static_cast<unsigned char>(n >> 24)};
        ctx.set(p->key, le, sizeof(le));
        break;
      }
      case Encoding::kI32:
        // The signed vcard_id goes through set<int> with ToLong's value.
        ctx.set<int>(p->key, utils::conv::ToLong(v));
        break;
      case Encoding::kNone:
        break;
    }
  }
}

void Cashier::UpdateTags(TlvBuffView const& result) {
  // Without a response code the loss is logged as fatal, yet the other elements are still read;
  // only kCode rows are skipped, and they keep their earlier values.
  const bool has_code = static_cast<bool>(result.findtag(tag::ResponseCode));
  if (!has_code) tracelog::Fatal("no response code !!!");
  for (const Parameter* p : TagName().Received()) {
    if (p->received.decoding == Decoding::kCode && !has_code) continue;
    tlvtag_t e = result.findtag(p->received.element);
    if (!e) continue;
    // An entry is created only once its element is found, so absent elements leave parameters as
    // they were.
    std::string& value = parameters[p->key];
    switch (p->received.decoding) {
      case Decoding::kText:
        value = e.value<std::string>(std::string());
        break;
      case Decoding::kDigits:
        value = BCD_ASCII(e);
        break;
      case Decoding::kAmount:
        // Leading zeros go: 00 00 00 00 15 00 gives "000000001500" and then "1500", and an
        // all-zero amount becomes the empty string.
        value = ex::string::trim::Left(BCD_ASCII(e), "0");
        break;
      case Decoding::kU8:
        value = utils::conv::ToStr(static_cast<long long>(e.value<unsigned char>(0)));
        break;
      case Decoding::kU16:
        value = utils::conv::ToStr(static_cast<long long>(e.value<unsigned short>(0)));
        break;
      case Decoding::kU32:
        value = utils::conv::ToStr(static_cast<long long>(e.value<unsigned int>(0u)));
        break;
      case Decoding::kCode:
        // Codes keep their sign, with -1 as the default.
        value = utils::conv::ToStr(static_cast<long long>(e.value<int>(-1)));
        break;
      case Decoding::kAuthCode: {
        value = e.value<std::string>(std::string());
        size_t blank = value.find(' ');
        // With the auth_code setting at 1, "A1B2C3 HOST" splits at the first blank: auth_code
        // keeps "A1B2C3" and auth_code_source gets "HOST".
        if (blank != std::string::npos && Setting("auth_code") == "1") {
          parameters[TagName().Key("auth_code_source")] = value.substr(blank + 1);
          value.erase(blank);
        }
        break;
      }
      case Decoding::kNone:
        break;
    }
  }
}

void Cashier::ShowTags() {
  tracelog::Info("Show result:");
  // Each row of the table is visited, skipping the receipt slip and names with no value.
  for (Parameter const& p : TagName()) {
    if (p.name == std::string("receipt_slip")) continue;
    auto it = parameters.find(p.key);
    if (it == parameters.end()) continue;
    // Card data by the kind of the parameter's element; any other text, from
    // the terminal or the register, by the digit rule of texts.
    const carddata::Kind kind = IsReference(p.name) ? carddata::kNone : carddata::ValueKind(p.key);
    // Copying through c_str() stops at the first NUL byte of the value.
    std::string shown = carddata::Mask(kind, std::string(it->second.c_str()));
    tracelog::Info("%20s: %s", p.name, shown.c_str());
  }
}

// Writes every set parameter except the receipt slip as name=value lines to the path in the
// outdata_file setting.
void Cashier::WriteTags() {
  std::string text;
  for (Parameter const& p : TagName()) {
    if (p.name == std::string("receipt_slip")) continue;
    auto it = parameters.find(p.key);
    if (it == parameters.end()) continue;
    // One line per value: a CR or LF inside it (a host text, a cardholder
    // name) is written as a blank, so that no value starts a line of its own.
    std::string value(it->second.c_str());
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    text += ex::Format("%s=%s\n", p.name, value.c_str());
  }
  // With no values or no path, no file is touched, not even an old one.
  if (text.empty()) return;
  std::string const path = Setting("outdata_file");
  if (path.empty()) return;
  // Replaced whole, never cut short, and readable by its owner alone (it
  // holds card data); through a link, the file it names. A file that cannot
  // be written goes, so that no earlier operation's result is read as this
  // one's; a device stays.
  if (pl::file::replace(path.c_str(), text.data(), text.size()) == 0) return;
  const std::string written = pl::file::resolve(path.c_str());
  pl::file::StatStruct st;
  // Only a regular file is removed, and the resolved path makes a link's target the one checked
  // and removed.
  if (pl::file::stat(written.c_str(), st) == 0 &&
      (st.mode & pl::file::kModeTypeMask) == pl::file::kModeRegular)
    pl::file::unlink(written.c_str());
  tracelog::Error("Cashier: WriteTags: out-data file not written: %s", path.c_str());
}

}  // namespace tillgate
