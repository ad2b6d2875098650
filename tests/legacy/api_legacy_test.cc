// The legacy exported functions: handle functions, the structure functions on
// zero-filled byte buffers of the two layouts, and the kept names, with runs
// that find no terminal and runs against the scripted terminal.
#include <tillgate.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "legacy/legacy_install.h"
#include "support/scripted_terminal.h"

namespace {

using test_support::LegacyInstall;
using test_support::ReadFile;
typedef std::vector<unsigned char> Bytes;

// Copies exactly text.size() bytes and adds no NUL, so a text as wide as its field leaves it
// unterminated. Nothing checks the offset, so the caller must keep offset plus size inside the
// buffer.
void Put(Bytes& b, size_t offset, std::string const& text) {
  std::memcpy(&b[offset], text.data(), text.size());
}
// Writes v least significant byte first, and negative values pass through their uint32_t form. For
// example, 20 becomes 14 00 00 00 and -1 becomes FF FF FF FF.
void PutI32(Bytes& b, size_t offset, int32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<unsigned char>(uint32_t(v) >> (8 * i));
}
// The field's text up to its first NUL.
std::string Text(Bytes const& b, size_t offset, size_t width) {
  // Stops at the first NUL or after width bytes, whichever comes first, so a field filled to its
  // full width still yields width characters.
  const char* p = reinterpret_cast<const char*>(&b[offset]);
  return std::string(p, ::strnlen(p, width));
}
// Keeps every byte, NULs included, for checks that must see where a terminator was written or that
// bytes were left alone.
std::string Raw(Bytes const& b, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(&b[offset]), width);
}
// These casts copy nothing: the functions under test read and write straight into the vector's
// bytes.
UserAuthInt* Uai(Bytes& b) { return reinterpret_cast<UserAuthInt*>(b.data()); }
UserAuthIntFull* Full(Bytes& b) { return reinterpret_cast<UserAuthIntFull*>(b.data()); }

// Calls f and returns what it printed.
template <typename F>
std::string Printed(F f) {
  // Only what f prints between the capture and the read is returned.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Each function given a null handle either returns -1 or does nothing, and none of them prints.
TEST(LegacyApi, NullHandles) {
  // Preset so that any write by NorpadGet would show.
  char buf[8] = "#";
  std::string out = Printed([&] {
    EXPECT_EQ(-1, NorpadRun(nullptr, 1));
    EXPECT_EQ(-1, NorpadSet(nullptr, "amount", "1", -1));
    EXPECT_EQ(-1, NorpadGet(nullptr, "amount", buf, sizeof buf));
    NorpadClear(nullptr);
    Stop(nullptr);
    DeleteNorpad(nullptr);
  });
  EXPECT_EQ("", out);
  EXPECT_STREQ("#", buf);
}

// Each name in the table prints its own "not supported" line and returns -1. The three names in
// the second loop print nothing and return 0.
TEST(LegacyApi, KeptNames) {
  // Every kept function takes no arguments and returns int, so one table can hold them all.
  typedef int (*Fn)(void);
  struct Case {
    const char* name;
    Fn fn;
  } const unsupported[] = {
      {"NorpadRunCmd", NorpadRunCmd},
      {"ReadBarcode", ReadBarcode},
      {"GetCardTrack", GetCardTrack},
      {"GetEncPinBlock", GetEncPinBlock},
      {"PosInit", PosInit},
      {"GetSerialNumber", GetSerialNumber},
      {"GetDialogsConfig", GetDialogsConfig},
      {"ReadCardHash", ReadCardHash},
      {"ReadCardHash2", ReadCardHash2},
      {"ReadCard2", ReadCard2},
      {"SetBasketOfGoodsCB", SetBasketOfGoodsCB},
      {"SetBasketOfGoodsWithCountCB", SetBasketOfGoodsWithCountCB},
      {"SetDialogsCBs", SetDialogsCBs},
      {"SetQ518DialogsCBs", SetQ518DialogsCBs},
      {"SetProcessingResultStruct", SetProcessingResultStruct},
      {"SignCapture", SignCapture},
      {"WaitResponse", WaitResponse},
      {"GetMarvoVersion", GetMarvoVersion},
      {"SetAmountUpdateCB", SetAmountUpdateCB},
      {"SetAmountUpdateCB2", SetAmountUpdateCB2},
      {"SetMarvoIniPath", SetMarvoIniPath},
      {"SetMarvoWorkPath", SetMarvoWorkPath},
      {"PrintBuffer", PrintBuffer},
      {"FileProcess", FileProcess},
      {"GetCardNumber", GetCardNumber},
      {"GetLastCardNumber", GetLastCardNumber},
      {"GetPinBlock", GetPinBlock},
      {"Init", Init},
      {"ROZIR_Auth", ROZIR_Auth},
      {"ROZIR_Call", ROZIR_Call},
      {"ROZIR_GetCardNumber", ROZIR_GetCardNumber},
      {"ROZIR_GetLastCardNumber", ROZIR_GetLastCardNumber},
  };
  // Each call is captured on its own, so a line printed by the wrong function fails that
  // function's check.
  for (Case const& c : unsupported) {
    int r = 0;
    EXPECT_EQ(std::string("function ") + c.name + " not supported !!!\n",
              Printed([&] { r = c.fn(); }));
    EXPECT_EQ(-1, r) << c.name;
  }
  for (Fn fn : {BrovProcessOw, TeskProcessOw, qyvGetAuthResult}) {
    // Starts at -1, so the expected 0 proves the call wrote its result.
    int r = -1;
    EXPECT_EQ("", Printed([&] { r = fn(); }));
    EXPECT_EQ(0, r);
  }
}

// Each test gets a fresh install whose ops.ini holds codes 20 and 30, and whose runs find no
// terminal.
class LegacyApiRun : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_.Install("ops.ini", "20=1,1\n30=9,0\n");
    inst_.NoTerminal();
  }
  LegacyInstall inst_;
};

TEST_F(LegacyApiRun, HandleFunctionsOnEitherFamilysHandle) {
  NorpadHandle h = nullptr;
  EXPECT_EQ("", Printed([&] { h = CreateNorpad(); }));
  ASSERT_NE(nullptr, h);
  inst_.Log();
  char buf[16];
  // The name is stored as "Amount" and read back as "amount", so the match ignores case. NorpadGet
  // returns the length of the value it copied: 3 for "100".
  EXPECT_EQ(0, NorpadSet(h, "Amount", "100", -1));
  EXPECT_EQ(3, NorpadGet(h, "amount", buf, sizeof buf));
  EXPECT_STREQ("100", buf);
  // Legacy codes, whichever family's run is called.
  EXPECT_EQ(-1, NorpadRun(h, 20));
  EXPECT_EQ("999", inst_.WorkFile("rc.out"));
  EXPECT_EQ(3, NorpadGet(h, "text_message", buf, sizeof buf));
  // The legacy handle also accepts CashierRun. Code 30 maps to type 9, which reports 999 when it
  // has no session.
  EXPECT_EQ(999, CashierRun(h, 30));
  std::string out = Printed([&] { EXPECT_EQ(999, NorpadRun(h, 99)); });
  EXPECT_EQ("ERROR: CustomCashier: Run: command not exist: 99\n", out);
  // After the clear, a read of a value set earlier returns -1.
  NorpadClear(h);
  EXPECT_EQ(-1, NorpadGet(h, "amount", buf, sizeof buf));
  EXPECT_EQ("", Printed([&] { Stop(h); }));
  DeleteNorpad(h);

  // An engine handle runs engine commands through the legacy functions.
  CashierHandle e = CashierCreate();
  ASSERT_NE(nullptr, e);
  // The connection points at a closed port, so the engine run fails. Only the response code's
  // length, 2, is checked.
  EXPECT_EQ(0,
            NorpadSet(e, "connection",
                      ("tcp:127.0.0.1:" + std::to_string(test_support::ClosedPort())).c_str(), -1));
  EXPECT_EQ(-1, NorpadRun(e, 1));
  EXPECT_EQ(2, NorpadGet(e, "response_code", buf, sizeof buf));
  DeleteNorpad(e);
}

TEST_F(LegacyApiRun, AdapterThatCannotBeBuilt) {
  inst_.Install("cashreg.ini", "PORT=eth\n");
  // Preset to a non-null value, so the null that follows proves CreateNorpad returned it.
  NorpadHandle h = &h;
  // This message has no trailing newline, unlike the ProcessOw lines below.
  EXPECT_EQ("ERROR: CreateNorpad: unsupported port type: eth",
            Printed([&] { h = CreateNorpad(); }));
  EXPECT_EQ(nullptr, h);
  // Both buffers start zeroed and are compared again at the end. A failed build returns -2 and
  // writes nothing into either structure.
  Bytes s(TILLGATE_UAI_SIZE, 0);
  Bytes f(TILLGATE_UAIF_SIZE, 0);
  int r = 0;
  EXPECT_EQ("ERROR: ProcessOw: unsupported port type: eth\n",
            Printed([&] { r = ProcessOw(Uai(s)); }));
  EXPECT_EQ(-2, r);
  EXPECT_EQ("ERROR: ProcessOwFull: unsupported port type: eth\n",
            Printed([&] { r = ProcessOwFull(Full(f), TILLGATE_UAIF_SIZE); }));
  EXPECT_EQ(-2, r);
  EXPECT_EQ(Bytes(TILLGATE_UAI_SIZE, 0), s);
  EXPECT_EQ(Bytes(TILLGATE_UAIF_SIZE, 0), f);
}

// Sizes from 1821 through 3361 pass; any other size fails with -2. The size is checked before the
// pointer, so 3362 with a null pointer still reports the size. A null pointer of valid size gives
// -3. Every message names ProcessOwFull even though ProcessOwIdFull is called.
TEST_F(LegacyApiRun, StructureThatCannotBeRead) {
  struct Case {
    int size;
    bool null;
    int result;
    const char* printed;
  } const cases[] = {
      {3362, false, -2, "ERROR: ProcessOwFull: structure size fail: [3362] > [3361]\n"},
      {1820, false, -2, "ERROR: ProcessOwFull: structure size fail: [1820] < [1821]\n"},
      {0, false, -2, "ERROR: ProcessOwFull: structure size fail: [0] < [1821]\n"},
      {-5, false, -2, "ERROR: ProcessOwFull: structure size fail: [-5] < [1821]\n"},
      {3362, true, -2, "ERROR: ProcessOwFull: structure size fail: [3362] > [3361]\n"},
      {3361, true, -3, "ERROR: ProcessOwFull: parse structure fail"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.size);
    // Filled with 0xA5 so that any write would stand out from the fill.
    Bytes f(TILLGATE_UAIF_SIZE, 0xA5);
    int r = 0;
    EXPECT_EQ(c.printed,
              Printed([&] { r = ProcessOwIdFull("7", c.null ? nullptr : Full(f), c.size); }));
    EXPECT_EQ(c.result, r);
    EXPECT_EQ(Bytes(TILLGATE_UAIF_SIZE, 0xA5), f);
  }
  int r = 0;
  // The short form reports a null pointer with -2, not the -3 of the full form.
  EXPECT_EQ("ERROR: ProcessOw: parse struct fail\n",
            Printed([&] { r = ProcessOwId("7", nullptr); }));
  EXPECT_EQ(-2, r);
  // No run took place, so no result file was written.
  EXPECT_FALSE(inst_.WorkFileExists("rc.out"));
}

TEST_F(LegacyApiRun, ProcessOwWithoutTerminal) {
  Bytes s(TILLGATE_UAI_SIZE, 0);
  // Bytes the functions must leave alone.
  Bytes const marks = {0xEE, 0xEE, 0xEE};
  // Each mark is three bytes at an offset the run must not change; the same offsets are compared
  // again at the end.
  for (size_t off : {size_t(0), size_t(5), size_t(97), size_t(114), size_t(356), size_t(503),
                     size_t(906), size_t(909)})
    std::memcpy(&s[off], marks.data(), marks.size());
  PutI32(s, TILLGATE_UAI_OPERATION, 20);
  Put(s, TILLGATE_UAI_AMOUNT, "1234567890123");  // the whole width, no NUL
  Put(s, TILLGATE_UAI_CURRENCY, "643");
  // Fills the whole field. It reads back as width-1 'r' characters and a NUL, so for a width of 8
  // it holds seven 'r' and then '\0'.
  Put(s, TILLGATE_UAI_RFU, std::string(TILLGATE_UAI_RFU_LEN, 'r'));
  Put(s, TILLGATE_UAI_PAN + 1, "4111");  // first byte NUL: not passed on
  Put(s, TILLGATE_UAI_RRN, "000000000042");
  // Longer than the "999" written later, so an intact old tail would show that no terminator was
  // written.
  Put(s, TILLGATE_UAI_TEXT_MESSAGE, "an earlier long text");
  Put(s, TILLGATE_UAI_PORT, "PORT=COM7");
  Bytes const before = s;

  int r = 0;
  // The run finds no terminal: it prints nothing and returns -1.
  EXPECT_EQ("", Printed([&] { r = ProcessOw(Uai(s)); }));
  EXPECT_EQ(-1, r);
  // outdata.txt lies under the base folder, not the work folder.
  std::string const outdata = ReadFile(inst_.base + "/outdata.txt");
  EXPECT_NE(std::string::npos, outdata.find("amount=1234567890123\n"));
  EXPECT_NE(std::string::npos, outdata.find("currency=643\n"));
  EXPECT_NE(std::string::npos, outdata.find("rrn=000000000042\n"));
  // The PAN field starts with NUL, so its later bytes are never passed on.
  EXPECT_EQ(std::string::npos, outdata.find("pan="));

  // A setting reads back its input, cut to the output width and ended.
  EXPECT_EQ(std::string(TILLGATE_UAI_RFU_LEN - 1, 'r') + '\0',
            Raw(s, TILLGATE_UAI_RFU, TILLGATE_UAI_RFU_LEN));
  EXPECT_EQ("000000000042", Text(s, TILLGATE_UAI_RRN, TILLGATE_UAI_RRN_LEN));
  EXPECT_EQ("999", Text(s, TILLGATE_UAI_RESPONSE_CODE, 4));
  // The text message carries the response code as a number, and the received text falls back to
  // the built-in default.
  EXPECT_EQ("999", Text(s, TILLGATE_UAI_TEXT_MESSAGE, 80));
  EXPECT_EQ("See Term Screen", Text(s, TILLGATE_UAI_RECEIVED_TEXT_MESSAGE, 80));
  // The run never clears the PAN field's bytes.
  EXPECT_EQ(before[TILLGATE_UAI_PAN + 1], s[TILLGATE_UAI_PAN + 1]);
  EXPECT_EQ("999", inst_.WorkFile("rc.out"));
  for (size_t off : {size_t(0), size_t(5), size_t(97), size_t(114), size_t(356), size_t(503),
                     size_t(906), size_t(909)})
    EXPECT_EQ(Raw(before, off, 3), Raw(s, off, 3)) << off;
}

// An unknown operation fails in both layouts with 999 and a "999" response code, never with a
// success code.
TEST_F(LegacyApiRun, FailedRunIsNoSuccessInTheStructure) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    Bytes s(full ? TILLGATE_UAIF_SIZE : TILLGATE_UAI_SIZE, 0);
    PutI32(s, TILLGATE_UAI_OPERATION, 99);
    int r = 0;
    EXPECT_EQ("ERROR: CustomCashier: Run: command not exist: 99\n", Printed([&] {
                // The short layout uses ProcessOwEx here, while the full layout passes its size.
                r = full ? ProcessOwFull(Full(s), static_cast<int>(s.size())) : ProcessOwEx(Uai(s));
              }));
    EXPECT_EQ(999, r);
    EXPECT_EQ("999", Text(s, TILLGATE_UAI_RESPONSE_CODE, 4));
    EXPECT_EQ("999", inst_.WorkFile("rc.out"));
  }
}

TEST_F(LegacyApiRun, SmallestFullStructure) {
  // Exactly the bytes the functions touch: nothing is read or written beyond.
  Bytes s(TILLGATE_UAIF_MIN_SIZE, 0);
  PutI32(s, TILLGATE_UAI_OPERATION, 20);
  // The run gets no new id from a terminal, so the id the caller placed must survive.
  Put(s, TILLGATE_UAIF_TRANSACTION_ID, std::string(TILLGATE_UAIF_TRANSACTION_ID_LEN, 't'));
  int r = 0;
  Printed([&] { r = ProcessOwFull(Full(s), static_cast<int>(s.size())); });
  EXPECT_EQ(-1, r);
  EXPECT_EQ(std::string(TILLGATE_UAIF_TRANSACTION_ID_LEN, 't'),
            Raw(s, TILLGATE_UAIF_TRANSACTION_ID, TILLGATE_UAIF_TRANSACTION_ID_LEN));
  EXPECT_EQ("999", Text(s, TILLGATE_UAI_RESPONSE_CODE, 4));
}

TEST_F(LegacyApiRun, ProcessOwPurchaseOnTheScriptedTerminal) {
  test_support::ScriptedTerminal term;
  inst_.Terminal(term.Port());
  Bytes s(TILLGATE_UAI_SIZE, 0);
  PutI32(s, TILLGATE_UAI_OPERATION, 20);
  Put(s, TILLGATE_UAI_AMOUNT, "1500");
  Put(s, TILLGATE_UAI_CURRENCY, "643");
  test_support::Message first;
  term.Start([&first](test_support::Terminal& t) {
    t.Accept();
    first = tillterm::PlayPurchase(t, tillterm::Purchase());
  });
  // Preset to -5, so the checked 0 proves the call wrote its result.
  int r = -5;
  Printed([&] { r = ProcessOwId("cashier 1", Uai(s)); });
  // Finish is false when the script did not complete; the error and the transcript explain why.
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(0, r);
  // Operation 20 reaches the terminal as engine command 1.
  EXPECT_EQ(1, first.Command());
  EXPECT_EQ("000", Text(s, TILLGATE_UAI_RESPONSE_CODE, 4));
  EXPECT_EQ("A1B2C3", Text(s, TILLGATE_UAI_AUTH_CODE, TILLGATE_UAI_AUTH_CODE_LEN));
  EXPECT_EQ("000000000042", Text(s, TILLGATE_UAI_RRN, TILLGATE_UAI_RRN_LEN));
  EXPECT_EQ("00000001", Text(s, TILLGATE_UAI_TERMINAL_ID, TILLGATE_UAI_TERMINAL_ID_LEN));
  EXPECT_EQ("411111******1111", Text(s, TILLGATE_UAI_PAN, TILLGATE_UAI_PAN_LEN));
  EXPECT_EQ("1500", Text(s, TILLGATE_UAI_AMOUNT, TILLGATE_UAI_AMOUNT_LEN));
  // The text message holds the code as an integer without padding, here "0" for "000".
  EXPECT_EQ("0", Text(s, TILLGATE_UAI_TEXT_MESSAGE, 80));
  EXPECT_EQ("000", inst_.WorkFile("rc.out"));
}

TEST_F(LegacyApiRun, ProcessOwFullResultsOnTheScriptedTerminal) {
  test_support::ScriptedTerminal term;
  inst_.Terminal(term.Port());
  // Chained entries: applying the table twice would turn 0 into 2.
  inst_.Install("rc_conv.ini", "0=1\n1=2\n");
  Bytes s(TILLGATE_UAIF_SIZE, 0);
  PutI32(s, TILLGATE_UAI_OPERATION, 20);
  Put(s, TILLGATE_UAI_AMOUNT, "1000");
  Put(s, TILLGATE_UAI_CURRENCY, "643");
  // The receipt number is stored low byte first: 0x01 + 0x02 * 256 = 513.
  s[TILLGATE_UAIF_RECEIPT_NUMBER] = 0x01;  // 513
  s[TILLGATE_UAIF_RECEIPT_NUMBER + 1] = 0x02;
  test_support::Message first;
  term.Start([&first](test_support::Terminal& t) {
    t.Accept();
    first = t.ReceiveContext();
    t.SendResult(test_support::Tlv()
                     .AddI32(tillgate::tag::ResponseCode, 0)
                     .Add(tillgate::tag::Amount, std::string("\0\0\0\0\x09\0", 6))
                     .AddI32(tillgate::tag::ReceiptNumber, 70000)
                     .Add(tillgate::tag::TransactionId, "T123456789012345678"));
    t.Close();
  });
  int r = -5;
  Printed([&] { r = ProcessOwFull(Full(s), TILLGATE_UAIF_SIZE); });
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(0, r);
  // The terminal receives the receipt number that was read from the structure.
  EXPECT_EQ(513, first.ctx.Unsigned(tillgate::tag::ReceiptNumber));
  // "900" over "1000" is ended, not "9000".
  EXPECT_EQ("900", Text(s, TILLGATE_UAI_AMOUNT, TILLGATE_UAI_AMOUNT_LEN));
  // Only the low 16 bits of 70000 fit the field: 70000 & 0xFFFF = 4464.
  EXPECT_EQ(70000 & 0xFFFF,
            s[TILLGATE_UAIF_RECEIPT_NUMBER] | s[TILLGATE_UAIF_RECEIPT_NUMBER + 1] << 8);
  // Raw compares the whole field, so the id fills it to the last byte with no terminator.
  EXPECT_EQ("T123456789012345678",
            Raw(s, TILLGATE_UAIF_TRANSACTION_ID, TILLGATE_UAIF_TRANSACTION_ID_LEN));
  // Converted once: 0 -> 1, not 0 -> 1 -> 2.
  EXPECT_EQ("001", Text(s, TILLGATE_UAI_RESPONSE_CODE, 4));
  EXPECT_EQ("1", Text(s, TILLGATE_UAI_TEXT_MESSAGE, 80));
  EXPECT_EQ("001", inst_.WorkFile("rc.out"));
  // The currency goes in with the request and comes back unchanged.
  EXPECT_EQ("643", Text(s, TILLGATE_UAI_CURRENCY, TILLGATE_UAI_CURRENCY_LEN));
}

}  // namespace
