// The legacy family of exported functions: handle functions around the
// adapter, structure functions over the caller's fixed-layout buffers, and
// the functions kept only for the names' sake. No exception leaves them.
#include <tillgate.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "foundation/ex/exception.h"
#include "foundation/utils/conv.h"
#include "legacy/ecr_custom.h"
#include "legacy/user_auth.h"

namespace {

using pos_ecr::layout::Field;

// A handle of either family: the calls go through the engine's virtual operations.
tillgate::Cashier* Engine(NorpadHandle h) { return static_cast<tillgate::Cashier*>(h); }

// An input or output field of a structure and the engine name it maps to.
struct Item {
  // Engine name of the value, used both as the Set name for an input and as the Get name for an
  // output.
  const char* name;
  // Offset and width in bytes of the field inside the caller's structure.
  Field field;
  size_t out_chars;  // characters written back at most
};

// Builds a Field from an offset and width at compile time, so the tables below are constant data.
constexpr Field F(size_t offset, size_t width) { return Field{offset, width}; }

// Pastes the field name onto the header's macros: TG_UAI(PAN) becomes F(TILLGATE_UAI_PAN,
// TILLGATE_UAI_PAN_LEN), that is F(72, 20).
#define TG_UAI(field) F(TILLGATE_UAI_##field, TILLGATE_UAI_##field##_LEN)
#define TG_UAIF(field) F(TILLGATE_UAIF_##field, TILLGATE_UAIF_##field##_LEN)

// Fields read from a UserAuthInt before the run. out_chars is 0 because inputs are never written
// back. The order here does not matter, since SetInputs passes values on in order of name.
const Item kInputs[] = {
    {"amount", TG_UAI(AMOUNT), 0},
    {"currency", TG_UAI(CURRENCY), 0},
    {"rfu", TG_UAI(RFU), 0},
    {"pan", TG_UAI(PAN), 0},
    {"terminal_id", TG_UAI(TERMINAL_ID), 0},
    {"rrn", TG_UAI(RRN), 0},
    {"auth_code", TG_UAI(AUTH_CODE), 0},
    {"response_code", TG_UAI(RESPONSE_CODE), 0},
    {"date", TG_UAI(DATE), 0},
    {"time", TG_UAI(TIME), 0},
    {"received_text_message", TG_UAI(RECEIVED_TEXT_MESSAGE), 0},
    {"enc_data", TG_UAI(ENC_DATA), 0},
    {"expire", TG_UAI(EXPIRE), 0},
    {"original_amount", TG_UAI(ORIGINAL_AMOUNT), 0},
};

// Fields written back to a UserAuthInt after the run. Most limits are the width less one, which
// leaves room for a NUL. result_enc_data may fill all 64 bytes with no NUL. result_amount goes
// into the AMOUNT field, over the amount read as input.
const Item kOutputs[] = {
    {"pan", TG_UAI(PAN), TILLGATE_UAI_PAN_LEN - 1},
    {"rfu", TG_UAI(RFU), TILLGATE_UAI_RFU_LEN - 1},
    {"expire", TG_UAI(EXPIRE), TILLGATE_UAI_EXPIRE_LEN - 1},
    {"original_amount", TG_UAI(ORIGINAL_AMOUNT), TILLGATE_UAI_ORIGINAL_AMOUNT_LEN - 1},
    {"terminal_id", TG_UAI(TERMINAL_ID), TILLGATE_UAI_TERMINAL_ID_LEN - 1},
    {"auth_code", TG_UAI(AUTH_CODE), TILLGATE_UAI_AUTH_CODE_LEN - 1},
    {"result_enc_data", TG_UAI(ENC_DATA), TILLGATE_UAI_ENC_DATA_LEN},
    {"application_label", TG_UAI(APPLICATION_LABEL), TILLGATE_UAI_APPLICATION_LABEL_LEN - 1},
    {"text_message", TG_UAI(TEXT_MESSAGE), TILLGATE_UAI_TEXT_MESSAGE_LEN - 1},
    {"card_type", TG_UAI(CARD_TYPE), TILLGATE_UAI_CARD_TYPE_LEN - 1},
    {"rrn", TG_UAI(RRN), TILLGATE_UAI_RRN_LEN - 1},
    {"result_amount", TG_UAI(AMOUNT), TILLGATE_UAI_AMOUNT_LEN - 1},
    {"aid", TG_UAI(AID), TILLGATE_UAI_AID_LEN - 1},
    {"tvr", TG_UAI(TVR), TILLGATE_UAI_TVR_LEN - 1},
};

// The UserAuthIntFull inputs. enc_data comes from the Full offset 1167, not the UserAuthInt offset
// 912. trace_id, transaction_id and original_date_time are added.
const Item kFullInputs[] = {
    {"amount", TG_UAI(AMOUNT), 0},
    {"currency", TG_UAI(CURRENCY), 0},
    {"rfu", TG_UAI(RFU), 0},
    {"pan", TG_UAI(PAN), 0},
    {"terminal_id", TG_UAI(TERMINAL_ID), 0},
    {"rrn", TG_UAI(RRN), 0},
    {"auth_code", TG_UAI(AUTH_CODE), 0},
    {"response_code", TG_UAI(RESPONSE_CODE), 0},
    {"date", TG_UAI(DATE), 0},
    {"time", TG_UAI(TIME), 0},
    {"received_text_message", TG_UAI(RECEIVED_TEXT_MESSAGE), 0},
    {"trace_id", TG_UAIF(TRACE_ID), 0},
    {"transaction_id", TG_UAIF(TRANSACTION_ID), 0},
    {"enc_data", TG_UAIF(ENC_DATA), 0},
    {"expire", TG_UAI(EXPIRE), 0},
    {"original_amount", TG_UAI(ORIGINAL_AMOUNT), 0},
    {"original_date_time", TG_UAIF(ORIGINAL_DATE_TIME), 0},
};

// The UserAuthIntFull outputs. Each targets a different field, so the write order cannot change
// the result. transaction_id, like result_enc_data, may fill its whole 19-byte width with no NUL.
const Item kFullOutputs[] = {
    {"result_amount", TG_UAI(AMOUNT), TILLGATE_UAI_AMOUNT_LEN - 1},
    {"result_enc_data", TG_UAIF(ENC_DATA), TILLGATE_UAIF_ENC_DATA_LEN},
    {"pan", TG_UAI(PAN), TILLGATE_UAI_PAN_LEN - 1},
    {"expire", TG_UAI(EXPIRE), TILLGATE_UAI_EXPIRE_LEN - 1},
    {"original_amount", TG_UAI(ORIGINAL_AMOUNT), TILLGATE_UAI_ORIGINAL_AMOUNT_LEN - 1},
    {"terminal_id", TG_UAI(TERMINAL_ID), TILLGATE_UAI_TERMINAL_ID_LEN - 1},
    {"rrn", TG_UAI(RRN), TILLGATE_UAI_RRN_LEN - 1},
    {"auth_code", TG_UAI(AUTH_CODE), TILLGATE_UAI_AUTH_CODE_LEN - 1},
    {"card_type", TG_UAI(CARD_TYPE), TILLGATE_UAI_CARD_TYPE_LEN - 1},
    {"date", TG_UAI(DATE), TILLGATE_UAI_DATE_LEN - 1},
    {"time", TG_UAI(TIME), TILLGATE_UAI_TIME_LEN - 1},
    {"aid", TG_UAI(AID), TILLGATE_UAI_AID_LEN - 1},
    {"application_label", TG_UAI(APPLICATION_LABEL), TILLGATE_UAI_APPLICATION_LABEL_LEN - 1},
    {"tvr", TG_UAI(TVR), TILLGATE_UAI_TVR_LEN - 1},
    {"trace_id", TG_UAIF(TRACE_ID), TILLGATE_UAIF_TRACE_ID_LEN - 1},
    {"original_date_time", TG_UAIF(ORIGINAL_DATE_TIME), TILLGATE_UAIF_ORIGINAL_DATE_TIME_LEN - 1},
    {"response_code", TG_UAI(RESPONSE_CODE), TILLGATE_UAI_RESPONSE_CODE_LEN - 1},
    {"currency", TG_UAI(CURRENCY), TILLGATE_UAI_CURRENCY_LEN - 1},
    {"text_message", TG_UAI(TEXT_MESSAGE), TILLGATE_UAI_TEXT_MESSAGE_LEN - 1},
    {"rfu", TG_UAI(RFU), TILLGATE_UAI_RFU_LEN - 1},
    {"transaction_id", TG_UAIF(TRANSACTION_ID), TILLGATE_UAIF_TRANSACTION_ID_LEN},
};

#undef TG_UAI
#undef TG_UAIF

// The engine's own Get of name, read whole; "" when it has no value.
std::string GetCashierValue(CustomCashier& c, std::string const& name) {
  // The qualified name tillgate::Cashier::Get turns off virtual dispatch, so CustomCashier's own
  // Get, if it overrides one, is skipped. The lambda lets ReadValue call Get with buffers of its
  // choosing.
  return pos_ecr::ReadValue(
      [&](char* buf, int size) { return c.tillgate::Cashier::Get(name.c_str(), buf, size); });
}

// The engine's own Set of a value with its length.
void SetCashierValue(CustomCashier& c, const char* name, std::string const& value) {
  // The explicit length keeps any NUL inside the value. As with Get, the qualified call bypasses
  // an override in CustomCashier.
  c.tillgate::Cashier::Set(name, value.data(), static_cast<int>(value.size()));
}

// Reads the inputs and passes the non-empty ones on, in order of name.
template <size_t N>
void SetInputs(CustomCashier& c, unsigned char const* base, Item const (&items)[N],
               std::map<std::string, std::string>& inputs) {
  // Every item overwrites its entry in the map, even when empty. Entries placed there beforehand
  // under other names, such as receipt_number, survive.
  for (Item const& item : items) inputs[item.name] = pos_ecr::layout::ReadText(base, item.field);
  for (auto const& input : inputs) {
    // An empty field sets nothing, so the engine holds no value under that name rather than an
    // empty one.
    if (!input.second.empty()) SetCashierValue(c, input.first.c_str(), input.second);
  }
}

// Copies each engine value into its field, with at most out_chars characters.
template <size_t N>
void WriteOutputs(CustomCashier& c, unsigned char* base, Item const (&items)[N]) {
  for (Item const& item : items)
    pos_ecr::layout::WriteText(base, item.field, item.out_chars, GetCashierValue(c, item.name));
}

// The adapter of one structure call; null after printing why it could not be
// built.
std::unique_ptr<CustomCashier> BuildAdapter(const char* function) {
  // Exceptions are caught here so that a structure call can return its -2 code instead of
  // unwinding.
  try {
    return std::unique_ptr<CustomCashier>(new CustomCashier());
  } catch (ex::Exception const& e) {
    std::printf("ERROR: %s: %s\n", function, e.What());
  } catch (...) {
    std::printf("ERROR: %s: adapter not built\n", function);
  }
  return nullptr;
}

// The run of a structure call. A run that ended before converting its code
// reports a failure to the structure, as every failed run does.
int RunFor(CustomCashier& c, int32_t op) {
  // Run is a virtual call, so it takes CustomCashier's legacy handling of the operation code.
  int r = c.Run(op);
  // When the run ended before its code was converted, response_code becomes "-1". The write-back
  // then reports the failure in the structure's response-code field, where the Full table writes
  // that value.
  if (!c.RunConverted()) SetCashierValue(c, "response_code", "-1");
  return r;
}

// fputs adds no line end. The flush makes the text appear at once, even when standard output is
// buffered.
void Print(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// The shared body of the unsupported functions: one line naming the function, then -1.
int NotSupported(const char* name) {
  std::printf("function %s not supported !!!\n", name);
  std::fflush(stdout);
  return -1;
}

// The work of the structure functions. The exported names call these and
// never one another, so a host program that defines a function of the same
// name does not take over a call made inside the library.
int RunUserAuth(const char* cashier_id, UserAuthInt* ua);
int RunUserAuthFull(const char* cashier_id, UserAuthIntFull* s, int size);

}  // namespace

extern "C" {

// The handle is the CustomCashier itself; the caller owns it until DeleteNorpad. The flush below
// is reached only after a failure, since a successful build returns inside the try.
NorpadHandle CreateNorpad(void) {
  try {
    return new CustomCashier();
  } catch (ex::Exception const& e) {
    std::printf("ERROR: CreateNorpad: %s", e.What());
  } catch (...) {
    std::printf("ERROR: CreateNorpad: exception");
  }
  std::fflush(stdout);
  return nullptr;
}

// Deletes through the tillgate::Cashier type that Engine gives, the same type for handles of both
// families.
void DeleteNorpad(NorpadHandle h) {
  if (h == nullptr) return;
  delete Engine(h);
}

// Unlike SetCashierValue, this is a virtual call, so CustomCashier's Set handles the name when it
// overrides Set. Any exception becomes -1.
int NorpadSet(NorpadHandle h, const char* name, const char* value, int len) {
  if (h == nullptr) return -1;
  try {
    return Engine(h)->Set(name, value, len);
  } catch (...) {
    return -1;
  }
}

int NorpadGet(NorpadHandle h, const char* name, char* buf, int size) {
  if (h == nullptr) return -1;
  try {
    return Engine(h)->Get(name, buf, size);
  } catch (...) {
    return -1;
  }
}

// An exception prints the same message as the handle family's CashierRun.
int NorpadRun(NorpadHandle h, int op) {
  if (h == nullptr) return -1;
  try {
    return Engine(h)->Run(op);
  } catch (...) {
    Print("ERROR: CashierRun: exception");
    return -1;
  }
}

// Clear returns nothing, so an exception is swallowed with no message.
void NorpadClear(NorpadHandle h) {
  if (h == nullptr) return;
  try {
    Engine(h)->Clear();
  } catch (...) {
  }
}

// Stop returns nothing; an exception is only printed.
void Stop(NorpadHandle h) {
  if (h == nullptr) return;
  try {
    Engine(h)->Stop();
  } catch (...) {
    Print("ERROR: CashierStop: exception");
  }
}

// ProcessOw and ProcessOwEx behave identically: no cashier id.
int ProcessOw(UserAuthInt* ua) { return RunUserAuth(nullptr, ua); }

int ProcessOwEx(UserAuthInt* ua) { return RunUserAuth(nullptr, ua); }

int ProcessOwId(const char* cashier_id, UserAuthInt* ua) { return RunUserAuth(cashier_id, ua); }

// A null cashier id leaves the setting as configured.
int ProcessOwFull(UserAuthIntFull* s, int size) { return RunUserAuthFull(nullptr, s, size); }

int ProcessOwIdFull(const char* cashier_id, UserAuthIntFull* s, int size) {
  return RunUserAuthFull(cashier_id, s, size);
}

// These three read no argument and do nothing, so any call by a legacy caller succeeds.
int BrovProcessOw(void) { return 0; }
int TeskProcessOw(void) { return 0; }
int qyvGetAuthResult(void) { return 0; }

// Each name below prints its own name through NotSupported and returns -1.
int NorpadRunCmd(void) { return NotSupported("NorpadRunCmd"); }
int ReadBarcode(void) { return NotSupported("ReadBarcode"); }
int GetCardTrack(void) { return NotSupported("GetCardTrack"); }
int GetEncPinBlock(void) { return NotSupported("GetEncPinBlock"); }
int PosInit(void) { return NotSupported("PosInit"); }
int GetSerialNumber(void) { return NotSupported("GetSerialNumber"); }
int GetDialogsConfig(void) { return NotSupported("GetDialogsConfig"); }
int ReadCardHash(void) { return NotSupported("ReadCardHash"); }
int ReadCardHash2(void) { return NotSupported("ReadCardHash2"); }
int ReadCard2(void) { return NotSupported("ReadCard2"); }
int SetBasketOfGoodsCB(void) { return NotSupported("SetBasketOfGoodsCB"); }
int SetBasketOfGoodsWithCountCB(void) { return NotSupported("SetBasketOfGoodsWithCountCB"); }
int SetDialogsCBs(void) { return NotSupported("SetDialogsCBs"); }
int SetQ518DialogsCBs(void) { return NotSupported("SetQ518DialogsCBs"); }
int SetProcessingResultStruct(void) { return NotSupported("SetProcessingResultStruct"); }
int SignCapture(void) { return NotSupported("SignCapture"); }
int WaitResponse(void) { return NotSupported("WaitResponse"); }
int GetMarvoVersion(void) { return NotSupported("GetMarvoVersion"); }
int SetAmountUpdateCB(void) { return NotSupported("SetAmountUpdateCB"); }
int SetAmountUpdateCB2(void) { return NotSupported("SetAmountUpdateCB2"); }
int SetMarvoIniPath(void) { return NotSupported("SetMarvoIniPath"); }
int SetMarvoWorkPath(void) { return NotSupported("SetMarvoWorkPath"); }
int PrintBuffer(void) { return NotSupported("PrintBuffer"); }
int FileProcess(void) { return NotSupported("FileProcess"); }
int GetCardNumber(void) { return NotSupported("GetCardNumber"); }
int GetLastCardNumber(void) { return NotSupported("GetLastCardNumber"); }
int GetPinBlock(void) { return NotSupported("GetPinBlock"); }
int Init(void) { return NotSupported("Init"); }
int ROZIR_Auth(void) { return NotSupported("ROZIR_Auth"); }
int ROZIR_Call(void) { return NotSupported("ROZIR_Call"); }
int ROZIR_GetCardNumber(void) { return NotSupported("ROZIR_GetCardNumber"); }
int ROZIR_GetLastCardNumber(void) { return NotSupported("ROZIR_GetLastCardNumber"); }

}  // extern "C"

namespace {

// The order of steps fixes the codes. A null structure gives -2 before an adapter is built. An
// input failure gives -2. A failure while filling the structure gives -3, and that run's code is
// lost. An exception from the run itself reaches the outer catch and gives -1.
int RunUserAuth(const char* cashier_id, UserAuthInt* ua) {
  static const char kParseFail[] = "ERROR: ProcessOw: parse struct fail\n";
  if (ua == nullptr) {
    Print(kParseFail);
    return -2;
  }
  // The structure is opaque, so every field is reached by byte offset from here.
  unsigned char* base = reinterpret_cast<unsigned char*>(ua);
  std::unique_ptr<CustomCashier> c = BuildAdapter("ProcessOw");
  if (!c) return -2;
  try {
    try {
      std::map<std::string, std::string> inputs;
      SetInputs(*c, base, kInputs, inputs);
      // The PORT field holds "PORT=<value>". "PORT=COM3" stores COM3 under PORT. "port=COM3" or a
      // text with no '=' sets nothing. "PORT=A=B" stores "A=B", because find returns the first
      // '='.
      Field const port_field{TILLGATE_UAI_PORT, TILLGATE_UAI_PORT_LEN};
      std::string const port = pos_ecr::layout::ReadText(base, port_field);
      size_t const eq = port.find('=');
      if (eq != std::string::npos && port.compare(0, eq, "PORT") == 0)
        SetCashierValue(*c, "PORT", port.substr(eq + 1));
      // Stored after the inputs, so it replaces any CASHIER_ID value that an input could have set.
      if (cashier_id != nullptr) SetCashierValue(*c, "CASHIER_ID", cashier_id);
    } catch (...) {
      Print(kParseFail);
      return -2;
    }
    // The operation code is read as a little-endian signed 32-bit integer at offset 8, only after
    // every input has been passed on.
    int const r = RunFor(*c, pos_ecr::layout::ReadI32(base, TILLGATE_UAI_OPERATION));
    try {
      // The outputs are written before End is given the structure.
      WriteOutputs(*c, base, kOutputs);
      c->End(ua);
    } catch (...) {
      Print("ERROR: ProcessOw: fill structure fail");
      return -3;
    }
    // The engine's response code, before conversion. The structure's own fields carry the
    // converted results.
    return r;
  } catch (...) {
    Print("ERROR: CashierRun: exception");
    return -1;
  }
}

// The size checks come first, so a null structure with a size out of range returns -2, not -3.
int RunUserAuthFull(const char* cashier_id, UserAuthIntFull* s, int size) {
  static const char kParseFail[] = "ERROR: ProcessOwFull: parse structure fail";
  if (size > TILLGATE_UAIF_SIZE) {
    std::printf("ERROR: ProcessOwFull: structure size fail: [%d] > [%u]\n", size,
                static_cast<unsigned>(TILLGATE_UAIF_SIZE));
    std::fflush(stdout);
    return -2;
  }
  // 1821 is where the last field touched ends: TRANSACTION_ID at 1802 plus its 19 bytes.
  if (size < TILLGATE_UAIF_MIN_SIZE) {
    std::printf("ERROR: ProcessOwFull: structure size fail: [%d] < [%u]\n", size,
                static_cast<unsigned>(TILLGATE_UAIF_MIN_SIZE));
    std::fflush(stdout);
    return -2;
  }
  if (s == nullptr) {
    Print(kParseFail);
    return -3;
  }
  unsigned char* base = reinterpret_cast<unsigned char*>(s);
  std::unique_ptr<CustomCashier> c = BuildAdapter("ProcessOwFull");
  if (!c) return -2;
  try {
    try {
      std::map<std::string, std::string> inputs;
      // A receipt number of 0 is treated as absent. A nonzero one, such as 258, enters the map as
      // "258" and is passed on with the inputs, since no table item shares its name.
      uint16_t const receipt = pos_ecr::layout::ReadU16(base, TILLGATE_UAIF_RECEIPT_NUMBER);
      if (receipt != 0) inputs["receipt_number"] = std::to_string(receipt);
      SetInputs(*c, base, kFullInputs, inputs);
      if (cashier_id != nullptr) SetCashierValue(*c, "CASHIER_ID", cashier_id);
    } catch (...) {
      Print(kParseFail);
      return -3;
    }
    int const r = RunFor(*c, pos_ecr::layout::ReadI32(base, TILLGATE_UAI_OPERATION));
    try {
      WriteOutputs(*c, base, kFullOutputs);
      // Read back only after the outputs are written. An empty value leaves the structure's number
      // unchanged.
      std::string const receipt = GetCashierValue(*c, "receipt_number");
      if (!receipt.empty()) {
        // The low 16 bits of the number, as the field holds.
        uint64_t const v = static_cast<uint64_t>(utils::conv::ToLongLong(receipt));
        // Example: 70000 is written as 70000 & 0xFFFF = 4464, and -1 as 65535.
        pos_ecr::layout::WriteU16(base, TILLGATE_UAIF_RECEIPT_NUMBER,
                                  static_cast<uint16_t>(v & 0xFFFF));
      }
      // The Full structure is passed under the UserAuthInt type. The two share the offsets of the
      // fields from RFU to TVR.
      c->End(reinterpret_cast<UserAuthInt*>(s));
    } catch (...) {
      Print("ERROR: ProcessOwFull: fill structure fail");
      return -4;
    }
    return r;
  } catch (...) {
    Print("ERROR: CashierRun: exception");
    return -1;
  }
}

}  // namespace
