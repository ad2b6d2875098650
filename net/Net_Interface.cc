/*
 * INet_Interface wraps a concrete interface's v* hooks with a cached status and a last error.
 * Start and Stop use status_ to decide whether vStart or vStop runs, and GetInterfaceStatus
 * refreshes status_ from vStatus. The Ethernet, GPRS and Wi-Fi subclasses add calls that run only
 * while the status is up. NetDevice gathers candidate interfaces and polls them until one reports
 * up. SslSelected and WrapSelectedSsl let vGetLink implementations wrap a new link in an SSL link.
 */
#include "net/Net_Interface.h"

#include <algorithm>
#include <memory>

#include "foundation/pl/pl.h"
#include "net/Net_LinkSSL.h"

namespace pos_net {

INet_Interface::INet_Interface(NET_IFACE_TYPE type)
    : status_(IFACE_UNKNOWN), last_error_(0), type_(type) {}

INet_Interface::~INet_Interface() = default;

void INet_Interface::Configure(TlvBuff const& cfg) { last_error_ = vConfigure(cfg); }

int INet_Interface::Start() {
  // vStatus is asked only while the status is unknown. After that the cached value decides, so a
  // change outside is seen only after GetInterfaceStatus.
  if (status_ == IFACE_UNKNOWN) status_ = vStatus();
  if (status_ == IFACE_DOWN) {
    last_error_ = vStart();
    // The status is refreshed only on success; after a failed vStart it stays down.
    if (last_error_ == 0) status_ = vStatus();
    return last_error_;
  }
  if (status_ == IFACE_UP || status_ == 3) {
    last_error_ = 0;
    return 0;
  }
  // A status other than unknown, up, down or 3 gives NET_ERR_IO without calling vStart.
  last_error_ = NET_ERR_IO;
  return last_error_;
}

int INet_Interface::Stop() {
  if (status_ == IFACE_DOWN) {
    last_error_ = 0;
    return 0;
  }
  // The status becomes down before vStop runs, even if vStop then fails. A still-unknown status
  // falls through to NET_ERR_IO, so Stop before any status read never calls vStop.
  if (status_ == IFACE_UP || status_ == 3 || status_ == 4) {
    status_ = IFACE_DOWN;
    last_error_ = vStop();
    return last_error_;
  }
  last_error_ = NET_ERR_IO;
  return last_error_;
}

int INet_Interface::Restart() {
  vStop();
  vStart();
  return last_error_;
}

int INet_Interface::GetInterfaceStatus() {
  status_ = vStatus();
  return status_;
}

const char* INet_Interface::GetInterfaceTypeName() const {
  switch (type_) {
    case NET_IFACE_ETH:
      return "ETH";
    case NET_IFACE_WIFI:
      return "WIFI";
    case NET_IFACE_GPRS:
      return "GPRS";
    case NET_IFACE_GSM:
      return "GSM";
    case NET_IFACE_RS232:
      return "RS232";
    case NET_IFACE_USB:
      return "USB";
    case NET_IFACE_DIALUP:
      return "DIALUP";
  }
  return "UNKNOWN";
}

INet_Link* INet_Interface::GetLink(TlvBuff const& settings) { return vGetLink(settings); }

int INet_Interface_Eth::GetConnectionInfo(TlvBuff& out) {
  // Uses the cached status without refreshing it: unknown (0) gives -1 and down (2) gives 1.
  if (status_ != IFACE_UP) return status_ - 1;
  return vGetConnectionInfo(out);
}

int INet_Interface_GPRS::GetConnectionInfo(TlvBuff& out) {
  if (GetInterfaceStatus() != IFACE_UP) return status_ - 1;
  return vGetConnectionInfo(out);
}

int INet_Interface_Wifi::GetConnectionInfo(TlvBuff& out) {
  if (GetInterfaceStatus() != IFACE_UP) return status_ - 1;
  return vGetConnectionInfo(out);
}

int INet_Interface_Wifi::DisconnectAP() {
  int rc = vDisconnectAP();
  // On failure the status is left as it was.
  if (rc == 0) status_ = IFACE_DOWN;
  return rc;
}

unsigned char INet_Interface_Wifi::GetQuality() {
  // 0xFF marks "not up", so callers can tell it apart from a quality reading.
  if (GetInterfaceStatus() != IFACE_UP) return 0xFF;
  return vGetQuality();
}

bool SslSelected(TlvBuff const& settings) { return settings.get(LINK_TAG_SSL).value<int>(0) == 1; }

INet_Link* WrapSelectedSsl(bool selected, TlvBuff const& settings, INet_Link* link) {
  // A null link (as Wi-Fi gives) or an unselected SSL returns the link as it is.
  if (!selected || link == nullptr) return link;
  // The shared_ptr takes ownership of link, so the caller must not delete the plain link once it
  // has been wrapped.
  return Net_LinkSSL::Create(settings, std::shared_ptr<INet_Link>(link));
}

NetDevice::NetDevice(INet_Interface* eth, INet_Interface* wifi, INet_Interface* gprs,
                     INet_Interface* first)
    : eth_(eth), wifi_(wifi), gprs_(gprs), first_(first) {}

bool NetDevice::IsInterfaceAvailable(INet_Interface* iface) {
  if (iface == nullptr) return false;
  int status = iface->GetInterfaceStatus();
  return status == IFACE_UP || status == 3;
}

INet_Interface* NetDevice::GetDev(unsigned long long timeout_ms) {
  candidates_.clear();
  // first_ is queued without an availability check, but GetNextDev still returns it only once it
  // reports up.
  if (first_ != nullptr) candidates_.push_back(first_);
  // An interface that is not available now is left out entirely, and GetNextDev never retries it.
  for (INet_Interface* iface : {eth_, wifi_, gprs_})
    if (IsInterfaceAvailable(iface)) candidates_.push_back(iface);
  return GetNextDev(timeout_ms);
}

INet_Interface* NetDevice::GetDev(unsigned long long timeout_ms, unsigned char kind) {
  // The list is cleared before kind is checked, so an unknown kind also drops candidates left from
  // an earlier call.
  candidates_.clear();
  INet_Interface* iface;
  switch (kind) {
    case 0:
      iface = eth_;
      break;
    case 1:
      iface = wifi_;
      break;
    case 2:
      iface = gprs_;
      break;
    default:
      return nullptr;
  }
  if (IsInterfaceAvailable(iface)) candidates_.push_back(iface);
  return GetNextDev(timeout_ms);
}

INet_Interface* NetDevice::GetNextDev(unsigned long long timeout_ms) {
  if (candidates_.empty()) return nullptr;
  const unsigned long long start = pl::GetTickCount();
  // Elapsed time, not start + timeout: a long time-out must not wrap.
  while (pl::GetTickCount() - start <= timeout_ms) {
    for (auto it = candidates_.begin(); it != candidates_.end(); ++it) {
      if ((*it)->GetInterfaceStatus() == IFACE_UP) {
        INet_Interface* found = *it;
        // Removing the returned interface lets the next GetNextDev call return a different up
        // candidate.
        candidates_.erase(it);
        return found;
      }
    }
    // Candidates that are not up stay in the list for the next pass.
    pl::Sleep(100);
  }
  return nullptr;
}

}  // namespace pos_net
