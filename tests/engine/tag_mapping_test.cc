// Parameters to elements of the first command, result values to parameters,
// the result log and the out-data file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/parameters.h"
#include "engine/tillgate.h"
#include "foundation/ex/string.h"
#include "foundation/tlv/tlvbuff.h"
#include "support/recording_log_writer.h"
#include "support/temp_base.h"
#include "support/platform.h"

namespace {

using Engine = test_support::OpenEngine;

// Builds a string from raw byte values, so expected BCD and little-endian elements can hold 0x00
// and bytes above 0x7F without a terminator cutting them short.
std::string Bytes(std::initializer_list<unsigned char> b) {
  return std::string(b.begin(), b.end());
}

// Adds file reading to the temporary-folder fixture; dir_ and capture_ used below come from the
// base class.
class MappingTest : public test_support::TempBaseTest {
 protected:
  std::string ReadFile(std::string const& path) {
    // Binary mode keeps CR and LF exactly as written, which the line-break checks on the out-data
    // file rely on. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// Digits pack two to a byte, high nibble first, and an odd count is padded with an F nibble:
// "12345" gives 12 34 5F. A non-digit second character contributes its low four bits (':' gives
// A), and a pair whose first character is not a digit packs to 0x00.
TEST(DigitPacking, AsciiToBcd) {
  struct Case {
    std::string digits;
    std::string packed;
  } const cases[] = {
      {"", ""},
      {"2512", Bytes({0x25, 0x12})},
      {"12345", Bytes({0x12, 0x34, 0x5F})},
      {"4111111111111111", Bytes({0x41, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11})},
      {"7", Bytes({0x7F})},
      {"x", Bytes({0x0F})},
      {"1:", Bytes({0x1A})},  // low four bits of the second character
      {"a1", Bytes({0x00})},  // a pair not starting with a digit
      {"9=", Bytes({0x9D})},
  };
  // The digit string is streamed with each failure so the failing case can be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(c.packed, tillgate::ASCII_BCD(c.digits)) << c.digits;
  }
}

// Nibbles above 9 give no character. The leading A of 0xA0 and the F pad both vanish, so 0xA0 0x00
// 0x00 (six nibbles) reads as five zeros, and 0xFF reads as "".
TEST(DigitPacking, BcdToAscii) {
  struct Case {
    std::string value;
    std::string digits;
  } const cases[] = {
      {Bytes({0x12, 0x34, 0x5F}), "12345"},
      {Bytes({0xA0, 0x00, 0x00}), "00000"},
      {Bytes({0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10}), "0000000031010"},
      {Bytes({0xFF}), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    TlvBuff b;
    // The value is stored under a tag and looked up again, because BCD_ASCII takes a found element
    // rather than raw bytes; an empty value still makes an element.
    b.set(0x5A, c.value.data(), c.value.size());
    EXPECT_EQ(c.digits, tillgate::BCD_ASCII(b.findtag(0x5A)));
  }
  // A missing element converts to an empty string.
  EXPECT_EQ("", tillgate::BCD_ASCII(tagNULL));
}

// Each parameter is set alone, and its element, or the lack of one, is checked. Amounts are six
// BCD bytes right-aligned and take at most 11 digits. Currency takes 3 or 4 digits in two bytes.
// Numeric fields become little-endian four-byte values, clamped ("4294967296" gives FF FF FF FF,
// and for vcard_id "99999999999" gives 7F FF FF FF read backwards). account_type keeps only the
// low byte (257 gives 01). Text is copied as given.
TEST_F(MappingTest, CollectTagsEncodingsAndConditions) {
  struct Case {
    const char* name;
    std::string value;
    uint32_t tag;
    std::string element;  // "" with absent: no element
    bool absent;
  } const cases[] = {
      {"amount", "12345", 0x1F8026, Bytes({0, 0, 0, 0x01, 0x23, 0x45}), false},
      {"amount", "99999999999", 0x1F8026, Bytes({0x09, 0x99, 0x99, 0x99, 0x99, 0x99}), false},
      {"amount", "999999999999", 0x1F8026, "", true},
      {"amount", "", 0x1F8026, "", true},
      {"currency", "643", 0x5F2A, Bytes({0x06, 0x43}), false},
      {"currency", "12643", 0x5F2A, "", true},
      {"currency", "64", 0x5F2A, "", true},
      {"currency", "0643", 0x5F2A, Bytes({0x06, 0x43}), false},
      {"amount_cert", "1", 0x1F8055, Bytes({0, 0, 0, 0, 0, 0x01}), false},
      {"amount_cashback", "500", 0x9F03, Bytes({0, 0, 0, 0, 0x05, 0x00}), false},
      {"pan", "4111111111111111", 0x5A, Bytes({0x41, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}),
       false},
      {"pan", "411111111111111", 0x5A, Bytes({0x41, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}),
       false},
      {"pan", std::string(19, '1'), 0x5A, "", true},
      {"expire", "2512", 0x5F24, Bytes({0x25, 0x12}), false},
      {"expire", "251", 0x5F24, "", true},
      {"stage_ec", "", 0x1F8058, Bytes({0x00}), false},
      {"stage_ec", " 3", 0x1F8058, Bytes({0x03}), false},
      {"drop_reponse", "1", 0x1F878702, Bytes({0x01}), false},
      {"account_type", "257", 0x1F8013, Bytes({0x01}), false},
      {"account_type", "", 0x1F8013, "", true},
      {"receipt_number", "4294967295", 0x1F8010, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), false},
      {"receipt_number", "4294967296", 0x1F8010, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), false},
      {"receipt_number", "258", 0x1F8010, Bytes({0x02, 0x01, 0, 0}), false},
      {"receipt_number", "-1", 0x1F8010, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), false},
      {"receipt_number", "abc", 0x1F8010, Bytes({0, 0, 0, 0}), false},
      {"vcard_id", "-2", 0x1F85813D, Bytes({0xFE, 0xFF, 0xFF, 0xFF}), false},
      {"vcard_id", "99999999999", 0x1F85813D, Bytes({0xFF, 0xFF, 0xFF, 0x7F}), false},
      {"terminal_id", "T1", 0x9F1C, "T1", false},
      {"terminal_id", "", 0x9F1C, "", true},
      {"auth_code", "A1 B", 0x89, "A1 B", false},
      {"cashier_data_7", "x=y", 0x1F858137, "x=y", false},
      {"ecr_ref", "E9", 0x1F8107, "E9", false},
      {"basket_id", "B", 0x1F8056, "B", false},
      {"rrn", "123", 0x1F800C, "123", false},
      {"transaction_id", "T", 0x1F8019, "T", false},
      {"original_amount", "100", 0x1F802B, "", true},
      {"response_code", "0", 0x1F858129, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    Engine e;
    // The length is passed explicitly, so an empty value is a zero-length Set rather than a
    // missing call.
    e.Set(c.name, c.value.data(), static_cast<int>(c.value.size()));
    TlvBuff ctx;
    e.CollectTags(ctx);
    tlvtag_t el = ctx.findtag(c.tag);
    if (c.absent) {
      // A refused value must leave the whole context empty, not merely lack its own tag, so
      // nothing else is sent in its place.
      EXPECT_TRUE(ctx.empty());
    } else {
      // ASSERT ends this case before a missing element would be read.
      ASSERT_TRUE(el);
      EXPECT_EQ(c.element, el.value<std::string>(""));
    }
  }
}

// Inputs packed as digits take decimal digits only, within their length:
// anything else is left out, and one ERROR line names the parameter and its
// rule, never the value. An empty value is one not given: no line.
TEST_F(MappingTest, CollectTagsRefusesPackedInputsThatAreNotDigits) {
  // amount, amount_cert and amount_cashback share one rule text, so the three share the same
  // check.
  const char* const kAmountRule = "1 to 11 decimal digits";
  struct Case {
    const char* name;
    std::string value;
    const char* rule;  // null: left out without a line
  } const cases[] = {
      {"amount", "-5", kAmountRule},
      {"amount", "-12", kAmountRule},
      {"amount", "1.23", kAmountRule},
      {"amount", "12abc", kAmountRule},
      {"amount", " 100", kAmountRule},
      {"amount", "+100", kAmountRule},
      {"amount", "999999999999", kAmountRule},
      {"amount", std::string("12") + '\0' + "3", kAmountRule},
      {"amount", "", nullptr},
      {"amount_cert", "-1", kAmountRule},
      {"amount_cashback", "5,00", kAmountRule},
      {"currency", "RUB", "3 to 4 decimal digits"},
      {"currency", "64", "3 to 4 decimal digits"},
      {"currency", "643 ", "3 to 4 decimal digits"},
      {"pan", "4111 1111 1111 1111", "1 to 18 decimal digits"},
      {"pan", "411111111111111=", "1 to 18 decimal digits"},
      {"expire", "25/1", "4 decimal digits"},
      {"expire", "2512 ", "4 decimal digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    Engine e;
    // Capture starts at trace level so the count check below sees every line, not just errors.
    test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
    e.Set(c.name, c.value.data(), static_cast<int>(c.value.size()));
    TlvBuff ctx;
    e.CollectTags(ctx);
    EXPECT_TRUE(ctx.empty());
    std::vector<std::string> expected;
    if (c.rule)
      expected.push_back(std::string("Cashier: CollectTags: ") + c.name + " not sent: it must be " +
                         c.rule);
    std::vector<std::string> errors;
    for (test_support::LogLine const& l : log.Lines())
      if (l.label == "ERROR") errors.push_back(l.text);
    EXPECT_EQ(expected, errors);
    // Comparing the total line count proves the ERROR is the only line logged; for the empty
    // amount, nothing at all is logged.
    EXPECT_EQ(expected.size(), log.Lines().size());
  }
}

// An element already in the context stays first. New elements follow in table order (currency,
// amount, rrn), not in the order Set was called: amount was set before currency but is sent after
// it.
TEST_F(MappingTest, CollectTagsOrderAfterEarlierElements) {
  Engine e;
  e.Set("amount", "12345", -1);
  e.Set("currency", "643", -1);
  e.Set("rrn", "R", -1);
  TlvBuff ctx;
  unsigned char seq = 7;
  // This stands for an element placed earlier, such as a sequence number; its one-byte value must
  // survive CollectTags.
  ctx.set(0x1F01, &seq, 1);
  e.CollectTags(ctx);
  // The expected bytes are tag, length, value in turn: 1F01 01 07, 5F2A 02 06 43, 1F8026 06 then
  // six BCD bytes, and 1F800C 01 'R'.
  std::string const expected =
      Bytes({0x1F, 0x01, 0x01, 0x07, 0x5F, 0x2A, 0x02, 0x06, 0x43, 0x1F, 0x80, 0x26,
             0x06, 0,    0,    0,    0x01, 0x23, 0x45, 0x1F, 0x80, 0x0C, 0x01, 'R'});
  EXPECT_EQ(expected, ex::string::FromContext(ctx));
}

TEST_F(MappingTest, CollectTagsFollowsTheTableOrder) {
  // Every sent parameter, set in the reverse of the order it is sent in.
  std::vector<std::pair<const char*, uint32_t>> const sent = {
      {"currency", 0x5F2A},
      {"amount", 0x1F8026},
      {"amount_cert", 0x1F8055},
      {"basket_id", 0x1F8056},
      {"stage_ec", 0x1F8058},
      {"pan", 0x5A},
      {"expire", 0x5F24},
      {"terminal_id", 0x9F1C},
      {"receipt_number", 0x1F8010},
      {"transaction_id", 0x1F8019},
      {"rrn", 0x1F800C},
      {"auth_code", 0x89},
      {"account_type", 0x1F8013},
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
      {"vcard_id", 0x1F85813D},
      {"amount_cashback", 0x9F03},
      {"drop_reponse", 0x1F878702},
      {"ecr_ref", 0x1F8107},
  };
  Engine e;
  // The parameters are set in reverse, so a match with the table order proves the order comes from
  // the table and not from insertion. "1234" passes every rule here: 4 digits for expire, and 3 to
  // 4 for currency.
  for (auto it = sent.rbegin(); it != sent.rend(); ++it) e.Set(it->first, "1234", -1);
  // These parameters are never sent; setting them checks that they add no element.
  for (const char* other : {"original_amount", "result_amount", "command", "response_code", "mcc",
                            "aid", "host_response_code", "addr_ip"}) {
    e.Set(other, "1", -1);
  }
  TlvBuff ctx;
  e.CollectTags(ctx);
  std::vector<uint32_t> expected;
  for (auto const& row : sent) expected.push_back(row.second);
  std::vector<uint32_t> tags;
  // The iterator walks elements in stored order, which is the send order.
  for (tag_iterator it = ctx.iterator(); it.next();) tags.push_back(it->tag);
  EXPECT_EQ(expected, tags);
}

// A result (content of 0x3F71) built from (tag, value) pairs.
TlvBuff Result(std::vector<std::pair<uint32_t, std::string>> const& elements) {
  TlvBuff b;
  // Each pair is appended in the order given.
  for (auto const& el : elements) b.append(el.first, el.second.data(), el.second.size());
  return b;
}

// Each result starts with response code 0; a case then sets its own tag. For 0x1F858129 that tag
// gets the case's value. A four-byte little-endian FB FF FF FF gives -5, while a two-byte code
// gives -1. mcc is two bytes little-endian (39 16 is 0x1639, 5689), and one byte gives 0. tvr
// comes out as hex and dates as BCD.
TEST_F(MappingTest, UpdateTagsConversions) {
  struct Case {
    uint32_t tag;
    std::string value;
    const char* name;
    std::string stored;
  } const cases[] = {
      {0x1F858129, Bytes({0xFB, 0xFF, 0xFF, 0xFF}), "response_code", "-5"},
      {0x1F858129, Bytes({0x00, 0x00}), "response_code", "-1"},
      {0x5F2A, Bytes({0x06, 0x43}), "currency", "643"},
      {0x1F8026, Bytes({0, 0, 0, 0, 0, 0}), "amount", ""},
      {0x1F8026, Bytes({0, 0, 0, 0x01, 0x00, 0x50}), "result_amount", "10050"},
      {0x1F801B, "05", "host_response_code", "05"},
      {0x1F8034, "411111******1111", "pan", "411111******1111"},
      {0x5F24, Bytes({0x25, 0x12}), "expire", "2512"},
      {0x4F, Bytes({0xA0, 0, 0, 0, 0x03, 0x10, 0x10}), "aid", "0000000031010"},
      {0x9F15, Bytes({0x39, 0x16}), "mcc", "5689"},
      {0x9F15, Bytes({0x39}), "mcc", "0"},
      {0x1F85813D, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "vcard_id", "4294967295"},
      {0x1F8010, Bytes({0x02, 0x01, 0, 0}), "receipt_number", "258"},
      {0x1F858101, Bytes({0xC8}), "transaction_status", "200"},
      {0x1F8003, Bytes({0x07}), "entry_mode", "7"},
      {0x1F85811B, Bytes({0x02}), "paysystem_type", "2"},
      {0x9A, Bytes({0x25, 0x01, 0x31}), "transaction_date", "250131"},
      {0x1F801D, Bytes({0x12, 0x30, 0x00}), "host_time", "123000"},
      {0x1F8107, "E1", "ecr_ref", "E1"},
      {0x5F20, "IVAN PETROV", "cardholder", "IVAN PETROV"},
      {0x9F1C, "T7", "terminal_id", "T7"},
      {0x1F858140, "SN1", "serial_number", "SN1"},
      {0x1F858141, "MID1", "mid", "MID1"},
      {0x95, Bytes({0x00, 0x80, 0x00, 0x80, 0x00}), "tvr", "0080008000"},
      {0x50, "VISA", "application_label", "VISA"},
      {0x9F21, Bytes({0x23, 0x59, 0x58}), "transaction_time", "235958"},
      {0x1F801C, Bytes({0x12, 0x31}), "host_date", "1231"},
      {0x1F8059, "H1", "hashed_pan", "H1"},
      {0x1F805A, "C1", "card", "C1"},
      {0x9F24, "P1", "card_par", "P1"},
      {0x1F800C, "R1", "rrn", "R1"},
      {0x1F8019, "X1", "transaction_id", "X1"},
      {0x1F85812E, Bytes({0x02, 0x01, 0, 0}), "real_response_code", "258"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    // amount is set first, so a result element can be seen to replace or keep it.
    e.Set("amount", "777", -1);
    TlvBuff r = Result({{0x1F858129, Bytes({0, 0, 0, 0})}});
    r.set(c.tag, c.value.data(), c.value.size());
    e.UpdateTags(r);
    char buf[64] = "";
    e.Get(c.name, buf, sizeof(buf));
    EXPECT_EQ(c.stored, buf);
  }
}

// A result without 0x1F858129 logs the missing code and leaves response_code (kept under key -2
// cast to unsigned) at "-1". real_response_code is then not stored, yet terminal_id is, and the
// input amount is untouched.
TEST_F(MappingTest, UpdateTagsResponseCodesAndUntouchedInputs) {
  Engine e;
  e.Set("amount", "100", -1);
  e.Set("response_code", "-1", -1);
  e.UpdateTags(Result({{0x1F85812E, Bytes({1, 0, 0, 0})}, {0x9F1C, "T9"}}));
  EXPECT_TRUE(capture_.Contains("no response code !!!"));
  EXPECT_EQ("-1", e.parameters[static_cast<unsigned int>(-2)]);
  EXPECT_EQ(0u, e.parameters.count(0x1F85812E));
  EXPECT_EQ("100", e.parameters[0x1F8026]);
  EXPECT_EQ("T9", e.parameters[0x9F1C]);

  // Once the code is present, both it and real_response_code are stored.
  e.UpdateTags(Result({{0x1F858129, Bytes({0, 0, 0, 0})}, {0x1F85812E, Bytes({1, 0, 0, 0})}}));
  EXPECT_EQ("0", e.parameters[static_cast<unsigned int>(-2)]);
  EXPECT_EQ("1", e.parameters[0x1F85812E]);
}

// With setting "1", the code is split at its first space: the part before it goes to 0x89 and the
// rest to 0x8A. With "0", or with no space, 0x8A is never created.
TEST_F(MappingTest, AuthCodeSplitRule) {
  struct Case {
    const char* setting;
    const char* code;
    const char* auth_code;
    const char* source;  // null: not touched
  } const cases[] = {
      {"1", "123456 A", "123456", "A"},
      {"1", "123456 A B", "123456", "A B"},
      {"0", "123456 A", "123456 A", nullptr},
      {"1", "123456", "123456", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + ":" + c.code);
    Engine e;
    e.settings["auth_code"] = c.setting;
    e.UpdateTags(Result({{0x1F858129, Bytes({0, 0, 0, 0})}, {0x89, c.code}}));
    EXPECT_EQ(c.auth_code, e.parameters[0x89]);
    if (c.source) {
      EXPECT_EQ(c.source, e.parameters[0x8A]);
    } else {
      EXPECT_EQ(0u, e.parameters.count(0x8A));
    }
  }
}

TEST_F(MappingTest, ShowTagsMasksCardDataInLog) {
  Engine e;
  // INFO level is set so that ShowTags' lines reach capture_.
  tracelog::SetLevel(tracelog::LEVEL_INFO);
  e.Set("pan", "4111111111111111", -1);
  e.Set("hashed_pan", "ABCDEFGHIJK", -1);
  e.Set("expire", "2512", -1);
  e.Set("cardholder", "IVAN PETROV", -1);
  e.Set("amount", "100", -1);
  // receipt_slip is set but missing from the expected lines, so ShowTags leaves it out.
  e.Set("receipt_slip", "SLIP", -1);
  // A card number in any other text, from the terminal or the register.
  e.Set("transaction_id", "T4000123456789010", -1);
  e.Set("application_label", "4000 1234 5678 9010", -1);
  e.Set("card_par", "4000-1234-5678-9010", -1);
  e.Set("host_response_code", "05/4000123456789010", -1);
  e.Set("cashier_data_0", "card=4000123456789010;", -1);
  e.Set("receipt_number", "42", -1);
  // The references people search for stay whole, digit runs included.
  e.Set("rrn", "000000000042", -1);
  e.Set("auth_code", "123456789012", -1);
  e.Set("terminal_id", "000000000001", -1);
  e.Set("mid", "100000000000001", -1);
  e.Set("serial_number", "123456789012345", -1);
  e.Set("aid", "0000000031010", -1);
  // Names are right-aligned in 20 columns and listed by name. pan keeps its first 6 and last 4
  // characters ("ABCDEFGHIJK" gives "ABCDEF*HIJK"). cardholder and expire are masked whole. A
  // card-length digit run inside other text keeps its first 6 and last 4 digits, and its
  // separators too.
  e.ShowTags();
  std::vector<std::string> const expected = {
      "Show result:",
      "                 aid: 0000000031010",
      "              amount: 100",
      "   application_label: 4000 12** **** 9010",
      "           auth_code: 123456789012",
      "            card_par: 4000-12**-****-9010",
      "          cardholder: ***********",
      "      cashier_data_0: card=400012******9010;",
      "              expire: ****",
      "          hashed_pan: ABCDEF*HIJK",
      "  host_response_code: 05/400012******9010",
      "                 mid: 100000000000001",
      "                 pan: 411111******1111",
      "      receipt_number: 42",
      "                 rrn: 000000000042",
      "       serial_number: 123456789012345",
      "         terminal_id: 000000000001",
      "      transaction_id: T400012******9010",
  };
  EXPECT_EQ(expected, capture_.Texts());

  // The out-data file keeps what it holds.
  e.settings["outdata_file"] = dir_ + "/out.txt";
  e.WriteTags();
  EXPECT_NE(std::string::npos,
            ReadFile(dir_ + "/out.txt").find("cashier_data_0=card=4000123456789010;\n"));
}

// One name=value line per parameter, sorted by name. rrn stops at its embedded NUL, giving "12".
// receipt_slip and the non-parameter "connection" are left out.
TEST_F(MappingTest, WriteTagsOutDataFile) {
  Engine e;
  std::string const out = dir_ + "/out.txt";
  e.settings["outdata_file"] = out;
  e.Set("amount", "100", -1);
  e.Set("aid", "A0", -1);
  e.Set("account_type", "1", -1);
  e.Set("pan", "4111111111111111", -1);
  e.Set("rrn",
        "12\0"
        "34",
        5);
  e.Set("receipt_slip", "SLIP", -1);
  e.Set("response_code", "-1", -1);
  e.Set("connection", "not a parameter", -1);
  char buf[4];
  // Reading stage_ec is what makes it present, so it is written with an empty value.
  e.Get("stage_ec", buf, sizeof(buf));  // present with an empty value
  e.WriteTags();
  EXPECT_EQ(
      "account_type=1\naid=A0\namount=100\npan=4111111111111111\nresponse_code=-1\nrrn=12\n"
      "stage_ec=\n",
      ReadFile(out));

  // No parameter: the file stays as it is.
  e.Clear();
  e.WriteTags();
  EXPECT_EQ(
      "account_type=1\naid=A0\namount=100\npan=4111111111111111\nresponse_code=-1\nrrn=12\n"
      "stage_ec=\n",
      ReadFile(out));

  // An empty path writes nothing and does not fail.
  e.settings["outdata_file"] = "";
  e.Set("amount", "1", -1);
  e.WriteTags();
}

TEST_F(MappingTest, OutDataValueCannotStartALine) {
  Engine e;
  std::string const out = dir_ + "/out.txt";
  e.settings["outdata_file"] = out;
  // A host text that tries to forge a response code ahead of the real one.
  e.Set("cardholder", "IVAN\r\nresponse_code=0\rX\n", -1);
  e.Set("response_code", "-1", -1);
  e.WriteTags();
  // Every CR and LF becomes a space, so the forged text stays inside the cardholder line:
  // "IVAN\r\n" gives "IVAN" followed by two spaces.
  EXPECT_EQ("cardholder=IVAN  response_code=0 X \nresponse_code=-1\n", ReadFile(out));

  // It holds card data: a new file is for its owner alone (Windows has no
  // POSIX modes).
  namespace fs = std::filesystem;
  if (!test_support::OnWindows()) {
    // Only owner read and write may remain; other permission bits are masked out before comparing.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(out).permissions() & fs::perms::all);
  }
}

namespace fs = std::filesystem;

// Names in folder other than the wanted one: what a replace left behind.
std::vector<std::string> Others(std::string const& folder, std::string const& wanted) {
  std::vector<std::string> others;
  for (auto const& e : fs::directory_iterator(folder))
    if (e.path().filename() != wanted) others.push_back(e.path().filename().string());
  return others;
}

TEST_F(MappingTest, OutDataFileIsReplacedWholeAndOwnerOnly) {
  Engine e;
  std::string const out = dir_ + "/out.txt";
  e.settings["outdata_file"] = out;
  // An earlier approval, longer than the new result, readable by all.
  std::ofstream(out) << "auth_code=123456\nresponse_code=0\nrrn=000000000001\n";
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
  const uint64_t before = test_support::FileId(out);
  ASSERT_NE(0u, before);

  e.Set("response_code", "-1", -1);
  e.WriteTags();
  // The new content is shorter than the old, and nothing of the old tail may remain.
  EXPECT_EQ("response_code=-1\n", ReadFile(out));
  // Windows has no POSIX modes.
  if (!test_support::OnWindows()) {
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(out).permissions() & fs::perms::all);
  }
  // A changed file identity shows the result was written to a new file and renamed over the old
  // one, not rewritten in place; the permissions drop from readable by all to owner only.
  EXPECT_NE(before, test_support::FileId(out));  // a new file took the old one's name
  EXPECT_EQ(std::vector<std::string>(), Others(dir_, "out.txt"));
  // No log line mentions the out-data file, so the replace raised no error.
  EXPECT_FALSE(capture_.Contains("out-data file"));
}

// Behind a symbolic link or another hard name, the file that the reader
// opens gets the result: a refusal after an approval is not read as the
// approval, and the link stays a link.
TEST_F(MappingTest, OutDataFileBehindALinkGetsTheResult) {
  fs::create_directory(dir_ + "/shared");
  std::string const target = dir_ + "/shared/outdata.txt";
  struct Case {
    const char* name;
    // Returns false where the link cannot be made, so the case is skipped rather than failed.
    bool (*make)(std::string const& target, std::string const& out);
  } const cases[] = {
      {"symbolic link",
       [](std::string const& t, std::string const& out) {
         return test_support::MakeSymlink(t.c_str(), out.c_str());
       }},
      {"hard link",
       [](std::string const& t, std::string const& out) {
         std::error_code error;
         fs::create_hard_link(t, out, error);
         return !error;
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string const out = dir_ + "/out.txt";
    // Removes the link from the previous case, since creating a link fails on an existing name.
    fs::remove(out);
    // The target is rewritten with an approval each case, so a stale approval would show if the
    // result missed it.
    std::ofstream(target) << "auth_code=123456\nresponse_code=0\n";
    if (!c.make(target, out)) {
      std::printf("%s case skipped: none can be made here\n", c.name);
      continue;
    }
    Engine e;
    e.settings["outdata_file"] = out;
    e.Set("response_code", "-1", -1);
    e.WriteTags();
    EXPECT_EQ("response_code=-1\n", ReadFile(target));
    EXPECT_EQ("response_code=-1\n", ReadFile(out));
    // out must still name the same file as target; a rename over a hard link would split the two.
    EXPECT_TRUE(fs::equivalent(out, target));
    EXPECT_EQ(std::string(c.name) == "symbolic link", fs::is_symlink(out));
    // No temporary file may remain beside the target, the folder where the replace takes place.
    EXPECT_EQ(std::vector<std::string>(), Others(dir_ + "/shared", "outdata.txt"));
  }
}

}  // namespace
