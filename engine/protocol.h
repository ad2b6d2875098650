// Names of the context protocol with the terminal: tags, command classes,
// execute commands, request results and operation codes. The numbers stand
// here and nowhere else; the link-settings record's tags are the link
// layer's (net/Net_Link.h).
#ifndef TILLGATE_ENGINE_PROTOCOL_H
#define TILLGATE_ENGINE_PROTOCOL_H

#include <cstdint>

namespace tillgate {

// Tag numbers: the big-endian value of the encoded BER tag bytes.
namespace tag {

// Common frame of every context.
constexpr uint32_t Sequence = 0x1F01;          // 1 byte
constexpr uint32_t CommandClass = 0x1F02;      // 1 byte
constexpr uint32_t Result = 0x1F03;            // 4-byte signed
constexpr uint32_t TcpId = 0x1F04;             // text, identification message only
constexpr uint32_t Timestamp = 0x1F05;         // 8 bytes
constexpr uint32_t TimeZoneHours = 0x1F06;     // 1 byte
constexpr uint32_t OperationStatus = 0x1F10;   // 1 byte
constexpr uint32_t ExecuteCommand = 0x1F20;    // 2-byte unsigned
constexpr uint32_t CommandData = 0x3F71;       // constructed or raw bytes
constexpr uint32_t ReceiptWidth = 0x1F85812A;  // 2-byte unsigned, first context only

// The message envelope around every context.
constexpr uint32_t PlainEnvelope = 0x3F70;      // the context's bytes unchanged
constexpr uint32_t EncryptedEnvelope = 0x3F7F;  // EnvelopeIV?, EnvelopeCipher, EnvelopePad
constexpr uint32_t EnvelopeCipher = 0x1F71;     // cipher text, a multiple of 8 bytes
constexpr uint32_t EnvelopePad = 0x1F72;        // 1 byte: cipher length - context length
constexpr uint32_t EnvelopeIV = 0x1F73;         // 8 bytes, only in the message that introduced it

// Read by the session loop to dispatch and answer.
constexpr uint32_t DialogType = 0x1F50;  // 1 byte
constexpr uint32_t DialogKey = 0x1F56;   // 4 bytes, a key report
constexpr uint32_t InputText = 0x1F69;
constexpr uint32_t LinkCommand = 0x1F30;  // 1 byte
constexpr uint32_t LinkData = 0x1F33;
constexpr uint32_t LinkDataLength = 0x1F35;  // 4 bytes

// Dialog requests.
constexpr uint32_t DialogTimeout = 0x1F52;     // 8-byte unsigned, milliseconds; never read
constexpr uint32_t TimeValue = DialogTimeout;  // in a time answer: the PC's time, 8 bytes
constexpr uint32_t DialogTitle = 0x1F53;       // text
constexpr uint32_t DialogText = 0x1F55;        // text; for an input the default value
constexpr uint32_t StatusText2 = 0x1F57;       // text
constexpr uint32_t StatusValue = 0x1F58;       // 1 byte
constexpr uint32_t MenuItemText = 0x1F59;      // text; flat menu: all items joined by NULs
constexpr uint32_t MenuItemText2 = 0x1F5A;     // text, structured item
constexpr uint32_t MenuItemId = 0x1F5B;        // 4-byte signed, structured item
constexpr uint32_t MenuSelection = 0x1F5C;     // 4-byte unsigned
constexpr uint32_t DialogButtons = 0x1F5D;     // 1 byte, button type
constexpr uint32_t InputDataType = 0x1F60;     // 1 byte
constexpr uint32_t InputMinLength = 0x1F61;    // 1 byte
constexpr uint32_t InputMaxLength = 0x1F62;    // 1 byte
constexpr uint32_t InputInfo = 0x1F63;         // text
constexpr uint32_t InputOption1 = 0x1F64;      // 1 byte
constexpr uint32_t InputOption3 = 0x1F65;      // 1 byte
constexpr uint32_t InputMaskKind = 0x1F66;     // 1 byte
constexpr uint32_t InputMask = 0x1F67;         // text
constexpr uint32_t InputMaskChar = 0x1F68;     // 1 byte
constexpr uint32_t InputError = 0x1F70;        // text
constexpr uint32_t MenuItems = 0x3F72;         // constructed: MenuItem elements
constexpr uint32_t MenuItem = 0x3F73;  // constructed: MenuItemText, MenuItemText2, MenuItemId

// Print requests.
constexpr uint32_t PrintCommand = 0x1F40;  // 1 byte, a tillgate::print value
constexpr uint32_t PrintLines = 0x3F74;    // constructed: the PrintLine elements of a line request
constexpr uint32_t PrintLine = 0x1F41;     // text: one line, or the whole print-step text
constexpr uint32_t PrintScroll = 0x1F42;   // 1 byte, stop: 1 = the next receipt starts a new file

// Link requests (class Communication) and their replies, besides
// LinkCommand, LinkData (bytes received) and LinkDataLength (bytes sent,
// 4-byte signed) above. A connect request names its host and port with the
// link-settings record's pos_net::LINK_TAG_HOST and pos_net::LINK_TAG_PORT.
constexpr uint32_t LinkTimeout = 0x1F31;       // 4-byte signed, 10 ms units
constexpr uint32_t LinkSendData = 0x1F32;      // bytes to send
constexpr uint32_t LinkWantedLength = 0x1F36;  // 4-byte unsigned
constexpr uint32_t LinkId = 0x1F37;            // 4-byte unsigned
constexpr uint32_t LinkErrorText = 0x1F38;     // text, reply when the result is not 0

// Elements of the operation's parameters, in the first command and in the
// terminal's result values (the CommandData of an execute result). Which
// parameter each one carries, and how, is the parameter table's
// (engine/parameters.h). Packed digits are two decimal digits a byte.
constexpr uint32_t Amount = 0x1F8026;               // 6 bytes, packed digits
constexpr uint32_t AmountCert = 0x1F8055;           // 6 bytes, packed digits
constexpr uint32_t AmountCashback = 0x9F03;         // 6 bytes, packed digits
constexpr uint32_t Currency = 0x5F2A;               // 2 bytes, packed digits
constexpr uint32_t BasketId = 0x1F8056;             // text
constexpr uint32_t StageEc = 0x1F8058;              // 1 byte
constexpr uint32_t Pan = 0x5A;                      // packed digits, an odd count padded with F
constexpr uint32_t MaskedPan = 0x1F8034;            // text
constexpr uint32_t HashedPan = 0x1F8059;            // text
constexpr uint32_t ExpiryDate = 0x5F24;             // packed digits
constexpr uint32_t Cardholder = 0x5F20;             // text
constexpr uint32_t Card = 0x1F805A;                 // text
constexpr uint32_t CardPar = 0x9F24;                // text
constexpr uint32_t TerminalId = 0x9F1C;             // text
constexpr uint32_t MerchantId = 0x1F858141;         // text
constexpr uint32_t SerialNumber = 0x1F858140;       // text
constexpr uint32_t Rrn = 0x1F800C;                  // text
constexpr uint32_t AuthCode = 0x89;                 // text
constexpr uint32_t Aid = 0x4F;                      // packed digits
constexpr uint32_t ApplicationLabel = 0x50;         // text
constexpr uint32_t Tvr = 0x95;                      // packed digits
constexpr uint32_t Mcc = 0x9F15;                    // 2-byte unsigned
constexpr uint32_t ReceiptNumber = 0x1F8010;        // 4-byte unsigned
constexpr uint32_t TransactionId = 0x1F8019;        // text
constexpr uint32_t TransactionDate = 0x9A;          // packed digits
constexpr uint32_t TransactionTime = 0x9F21;        // packed digits
constexpr uint32_t TransactionStatus = 0x1F858101;  // 1-byte unsigned
constexpr uint32_t HostDate = 0x1F801C;             // packed digits
constexpr uint32_t HostTime = 0x1F801D;             // packed digits
constexpr uint32_t HostResponseCode = 0x1F801B;     // text
constexpr uint32_t AccountType = 0x1F8013;          // 1 byte
constexpr uint32_t EcrRef = 0x1F8107;               // text
constexpr uint32_t CashierData0 = 0x1F858130;       // text; CashierData0 + n for n 0 to 9
constexpr uint32_t VcardId = 0x1F85813D;            // 4-byte integer
constexpr uint32_t EntryMode = 0x1F8003;            // 1-byte unsigned
constexpr uint32_t PaysystemType = 0x1F85811B;      // 1-byte unsigned
constexpr uint32_t DropResponse = 0x1F878702;       // 1 byte
constexpr uint32_t ResponseCode = 0x1F858129;       // 4-byte signed
constexpr uint32_t RealResponseCode = 0x1F85812E;   // 4-byte signed
// Keys of parameters that the engine neither sends nor reads.
constexpr uint32_t AuthCodeSource = 0x8A;
constexpr uint32_t OriginalAmount = 0x1F802B;
constexpr uint32_t ResultAmount = 0x1F8029;

}  // namespace tag

// The number of the engine's first context (tag::Sequence); every reply
// carries the engine's last number plus one, modulo 256.
constexpr uint8_t FirstSequence = 0;

// Results of a request (values of tag::Result), unless a handler says otherwise.
namespace outcome {
constexpr int32_t Ok = 0;
constexpr int32_t Failed = -1;
}  // namespace outcome

// Command classes (values of tag::CommandClass).
namespace cls {
constexpr uint8_t Execute = 1;
constexpr uint8_t Dialog = 2;
constexpr uint8_t Communication = 3;
constexpr uint8_t Print = 4;
constexpr uint8_t OperationStatus = 5;
constexpr uint8_t Poll = 0xAA;
constexpr uint8_t Idle = 0x55;
}  // namespace cls

// Dialog types (values of tag::DialogType) the session loop answers itself.
namespace dialog {
constexpr uint8_t None = 0;  // a terminal dialog request with nothing to show
constexpr uint8_t Status = 1;
constexpr uint8_t Box = 2;
constexpr uint8_t Input = 3;
constexpr uint8_t Menu = 4;
constexpr uint8_t Terminal = 7;
}  // namespace dialog

// Link commands (values of tag::LinkCommand) and the results of their
// replies. The session loop hands ProxyStep to the proxy link, every other
// command to the link service.
namespace link {
constexpr uint8_t Connect = 1;
constexpr uint8_t Disconnect = 2;
constexpr uint8_t Send = 3;
constexpr uint8_t Receive = 4;
constexpr uint8_t ProxyStep = 7;
constexpr int32_t Ok = outcome::Ok;
constexpr int32_t Failed = outcome::Failed;
constexpr int32_t ConnectFailed = -12;  // the new link did not connect
}  // namespace link

// Print sub-commands (values of tag::PrintCommand).
namespace print {
constexpr uint8_t Start = 1;
constexpr uint8_t Stop = 2;
constexpr uint8_t Line = 3;
constexpr uint8_t Step = 7;  // the terminal asks for the cash register's own text
}  // namespace print

// Commands of the execute class (values of tag::ExecuteCommand).
namespace exec {
constexpr uint16_t Close = 1;
constexpr uint16_t Result = 2;
constexpr uint16_t TimeRequest = 3;
constexpr uint16_t Cancel = 4;
constexpr uint16_t TerminalLog = 5;
constexpr uint16_t InitVector = 7;
}  // namespace exec

// Operation codes: the command a run is asked for, sent in the first context
// as the low 16 bits of tag::ExecuteCommand.
namespace operation {
constexpr int32_t Purchase = 1;
constexpr int32_t Refund = 2;
constexpr int32_t Preauth = 3;
constexpr int32_t PreauthCompletion = 4;
constexpr int32_t CashAdvance = 5;
constexpr int32_t CashDeposit = 6;
constexpr int32_t Balance = 7;
constexpr int32_t PinChange = 8;
constexpr int32_t Cancel = 9;
constexpr int32_t Quasicash = 10;
constexpr int32_t PurchaseWithCashback = 11;
constexpr int32_t Adjustment = 12;
constexpr int32_t MiniStatement = 13;
constexpr int32_t Payments = 14;
constexpr int32_t CardVerification = 15;
constexpr int32_t MailOrder = 16;
constexpr int32_t PurchaseSlip = 20;
constexpr int32_t PreauthIncrement = 21;
constexpr int32_t CreditVoucher = 22;
constexpr int32_t PurchaseEc = 24;
constexpr int32_t PinEnrollment = 25;
constexpr int32_t PurchaseSbp = 26;
constexpr int32_t RefundSbp = 27;
constexpr int32_t CardRead = 28;
constexpr int32_t RefundEc = 29;
// Further codes of a cancel and of a balance enquiry.
constexpr int32_t CancelAlt1 = 1001;
constexpr int32_t CancelAlt2 = 1002;
constexpr int32_t BalanceAlt1 = 1003;
constexpr int32_t BalanceAlt2 = 1004;
// Service operations.
constexpr int32_t MainCashierMenu = 1101;
constexpr int32_t SystemMenu = 1102;
constexpr int32_t CashierMenu = 1103;
constexpr int32_t CompletionLast = 1105;
constexpr int32_t DeleteLast = 1106;
constexpr int32_t FullReport = 1107;
constexpr int32_t ShortReport = 1108;
constexpr int32_t ReceiptDuplicate = 1109;
constexpr int32_t ReceiptById = 1110;
constexpr int32_t Reconciliation = 1111;
constexpr int32_t CombinedOperation = 1112;
constexpr int32_t ConnectionTest = 1113;
constexpr int32_t DownloadParameters = 1117;
constexpr int32_t TmsUpdate = 1118;
constexpr int32_t CashierLogin = 1120;
// Run by the legacy adapter; it has no name of its own.
constexpr int32_t Unnamed = 1200;
// Requests the cash register prepares for the terminal.
constexpr int32_t DialogRequest = 1201;
constexpr int32_t PrintRequest = 1202;      // hands `receipt_data` to the print step
constexpr int32_t ProxyLinkRequest = 1203;  // hands `proxy_data` to the proxy link
}  // namespace operation

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_PROTOCOL_H
