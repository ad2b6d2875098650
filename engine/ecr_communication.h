// The link service: opens, uses and closes the TCP/IP connections that the
// terminal asks for in its communication requests. One per operation, used by
// the session thread only; it owns every link and interface it made and
// deletes those still open when it is destroyed.
#ifndef TILLGATE_ENGINE_ECR_COMMUNICATION_H
#define TILLGATE_ENGINE_ECR_COMMUNICATION_H

#include <cstddef>
#include <map>
#include <string>
#include <utility>

class TlvBuff;
class TlvBuffView;

namespace pos_net {
class INet_Interface;
class INet_Link;
}  // namespace pos_net

namespace pos_ecr {

// Send and receive time-out when the request gives none, 10 ms units (20 s).
constexpr int default_timeout = 2000;

// Bounds on what the terminal can make the register use. Most bytes one
// receive command hands back (1 MiB), whatever length it asks for; the rest
// stays on the link for the next receive.
constexpr size_t kMaxReceiveBytes = 1024 * 1024;
// Most links open at once in one operation: a connect under a new id beyond
// them fails with "too many links".
constexpr size_t kMaxLinks = 16;

class EcrCommunication {
 public:
  // The link (null until Connect got one) and the interface that made it;
  // both owned by the service.
  typedef std::pair<pos_net::INet_Link*, pos_net::INet_Interface*> LinkData;

  EcrCommunication();
  // Deletes every link and interface still held, in ascending id order,
  // without disconnecting first.
  virtual ~EcrCommunication();

  EcrCommunication(EcrCommunication const&) = delete;
  EcrCommunication& operator=(EcrCommunication const&) = delete;

  // The link command of request, a 1-byte value; 0 when absent or of another
  // width.
  static unsigned char CommandOf(TlvBuffView const& request);
  // Carries out the link command of request; reply holds the sequence
  // element and gets the command's elements, the class and the command.
  virtual void Execute(TlvBuffView const& request, TlvBuff& reply);
  // The same with the command already read from request.
  void Execute(unsigned char command, TlvBuffView const& request, TlvBuff& reply);
  // One link command; its result, also set into reply with the error text.
  virtual int Run(unsigned char command, TlvBuffView const& request, TlvBuff& reply);
  // The link id of request; throws ex::Exception "no link id tag".
  virtual unsigned int GetLinkID(TlvBuffView const& request);
  // A new Ethernet interface owned by the caller, or null.
  virtual pos_net::INet_Interface* GetIface();
  // Disconnects and deletes the link and interface of id; unknown ids are
  // ignored.
  virtual void CloseLink(unsigned int id);

  // Each gives 0 or -1 and keeps the text of a failure for GetLastError;
  // Connect gives -12 when the new link does not connect.
  virtual int Connect(TlvBuffView const& request);
  virtual int Disconnect(TlvBuffView const& request);
  // sent: the link's count (negative on a link error), 0 when the send never
  // reached the link.
  virtual int Send(TlvBuffView const& request, int& sent);
  // data: what arrived within the time-out, possibly fewer bytes than asked
  // for (at most kMaxReceiveBytes), or more (up to 10240 in all) when more
  // were already waiting.
  virtual int Recv(TlvBuffView const& request, std::string& data);
  virtual std::string GetLastError();

 private:
  // The connected link of id; throws "no link" or "not connected".
  pos_net::INet_Link* ConnectedLink(unsigned int id);
  // Stores and logs a failure of the command op; its result.
  int Failed(const char* op, std::string const& text, int result);

  std::map<unsigned int, LinkData> links_;
  std::string last_error_;
};

}  // namespace pos_ecr

#endif  // TILLGATE_ENGINE_ECR_COMMUNICATION_H
