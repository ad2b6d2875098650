// Network interfaces: one way of reaching a peer (Ethernet, Wi-Fi, GPRS, a
// serial port) that hands out links over it.
#ifndef TILLGATE_NET_NET_INTERFACE_H
#define TILLGATE_NET_NET_INTERFACE_H

#include <string>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Link.h"

namespace pos_net {

enum NET_IFACE_TYPE : int {
  NET_IFACE_ETH = 0,
  NET_IFACE_WIFI = 1,
  NET_IFACE_GPRS = 2,
  NET_IFACE_GSM = 3,
  NET_IFACE_RS232 = 4,
  NET_IFACE_USB = 5,
  NET_IFACE_DIALUP = 6,
};

// Interface status values; 3 and 4 are accepted by Start/Stop as states of a
// working interface but reported by no interface here.
enum : int {
  IFACE_UNKNOWN = 0,
  IFACE_UP = 1,
  IFACE_DOWN = 2,
};

struct WifiScanResult {
  std::string name;
  unsigned char value;
  std::string text;
};

class INet_Interface {
 public:
  virtual ~INet_Interface();

  INet_Interface(INet_Interface const&) = delete;
  INet_Interface& operator=(INet_Interface const&) = delete;

  void Configure(TlvBuff const& cfg);
  int Start();
  int Stop();
  // vStop then vStart; the stored last error (neither call updates it).
  int Restart();
  // Refreshes the status from the interface and returns it.
  int GetInterfaceStatus();
  NET_IFACE_TYPE GetInterfaceType() const { return type_; }
  const char* GetInterfaceTypeName() const;
  int GetLastError() const { return last_error_; }
  // A new link made from a link-settings record, owned by the caller; null
  // when the interface gives none.
  INet_Link* GetLink(TlvBuff const& settings);

 protected:
  explicit INet_Interface(NET_IFACE_TYPE type);

  virtual int vConfigure(TlvBuff const& cfg) = 0;
  virtual int vStart() = 0;
  virtual int vStop() = 0;
  virtual int vStatus() = 0;
  virtual INet_Link* vGetLink(TlvBuff const& settings) = 0;

  int status_;

 private:
  int last_error_;
  NET_IFACE_TYPE type_;
};

class INet_Interface_Eth : public INet_Interface {
 public:
  // Fills out only when the last known status is up: 0; otherwise the
  // status - 1 and nothing filled.
  int GetConnectionInfo(TlvBuff& out);

 protected:
  using INet_Interface::INet_Interface;
  virtual int vGetConnectionInfo(TlvBuff& out) = 0;
};

class INet_Interface_GPRS : public INet_Interface {
 public:
  // Refreshes the status; up: vGetConnectionInfo, else status - 1.
  int GetConnectionInfo(TlvBuff& out);
  void GetDefaultParameters(TlvBuff& out) { vGetDefaultParameters(out); }
  void UssdRequest(std::string const& request, std::string& response) {
    vUssdRequest(request, response);
  }

 protected:
  using INet_Interface::INet_Interface;
  virtual int vGetConnectionInfo(TlvBuff& out) = 0;
  virtual void vGetDefaultParameters(TlvBuff& out) = 0;
  virtual void vUssdRequest(std::string const& request, std::string& response) = 0;
};

class INet_Interface_Wifi : public INet_Interface {
 public:
  // Refreshes the status; up: vGetConnectionInfo, else status - 1.
  int GetConnectionInfo(TlvBuff& out);
  std::vector<WifiScanResult> ScanNetwork() { return vScanNetwork(); }
  // Status becomes down when vDisconnectAP gives 0.
  int DisconnectAP();
  // Refreshes the status; up: vGetQuality, else 0xFF.
  unsigned char GetQuality();

 protected:
  using INet_Interface::INet_Interface;
  virtual int vGetConnectionInfo(TlvBuff& out) = 0;
  virtual std::vector<WifiScanResult> vScanNetwork() = 0;
  virtual int vDisconnectAP() = 0;
  virtual unsigned char vGetQuality() = 0;
};

// Picks the first available interface. Owns none of them.
class NetDevice {
 public:
  NetDevice(INet_Interface* eth, INet_Interface* wifi, INet_Interface* gprs,
            INet_Interface* first = nullptr);

  // Candidates: `first` (untested), then the available Ethernet, Wi-Fi and
  // GPRS interfaces; then GetNextDev.
  INet_Interface* GetDev(unsigned long long timeout_ms);
  // Kind 0 Ethernet, 1 Wi-Fi, 2 GPRS when available; another kind gives null.
  INet_Interface* GetDev(unsigned long long timeout_ms, unsigned char kind);
  // The first candidate that is up, removed from the list; looks again every
  // 100 ms until timeout_ms has passed, then null.
  INet_Interface* GetNextDev(unsigned long long timeout_ms);

  bool IsEthernetAvailable() { return IsInterfaceAvailable(eth_); }
  bool IsWiFiAvailable() { return IsInterfaceAvailable(wifi_); }
  bool IsGprsAvailable() { return IsInterfaceAvailable(gprs_); }
  // Non-null and its refreshed status is 1 or 3.
  bool IsInterfaceAvailable(INet_Interface* iface);

 private:
  INet_Interface* eth_;
  INet_Interface* wifi_;
  INet_Interface* gprs_;
  INet_Interface* first_;
  std::vector<INet_Interface*> candidates_;
};

// Whether the record selects SSL: its 4-byte element LINK_TAG_SSL is 1 (a
// wrongly sized one is logged and selects nothing). Read before the link is
// built.
bool SslSelected(TlvBuff const& settings);

// The link (owned by the caller), wrapped in an SSL link when selected. Null
// stays null.
INet_Link* WrapSelectedSsl(bool selected, TlvBuff const& settings, INet_Link* link);

}  // namespace pos_net

#endif
