/*
 * Creates each concrete interface with new and runs Configure on it before returning it; the
 * caller owns the result. USB reuses the serial interface, while GSM and dial-up give null without
 * reading cfg.
 */
#include "net/Net_Factory.h"

#include "net/Net_InterfaceEth.h"
#include "net/Net_InterfaceGPRS.h"
#include "net/Net_InterfaceRS232.h"
#include "net/Net_InterfaceWifi.h"

namespace pos_net {

namespace {
INet_Interface* Configured(INet_Interface* iface, TlvBuff const& cfg) {
  // Configure does not fail: vConfigure's result only becomes the interface's last error, so
  // callers check GetLastError.
  iface->Configure(cfg);
  return iface;
}
}  // namespace

INet_Interface* Net_Factory::getInterfaceEth(TlvBuff const& cfg) {
  return Configured(new Net_InterfaceEth, cfg);
}
INet_Interface* Net_Factory::getInterfaceGPRS(TlvBuff const& cfg) {
  return Configured(new Net_InterfaceGPRS, cfg);
}
INet_Interface* Net_Factory::getInterfaceWifi(TlvBuff const& cfg) {
  return Configured(new Net_InterfaceWifi, cfg);
}
INet_Interface* Net_Factory::getInterfaceRS232(TlvBuff const& cfg) {
  return Configured(new Net_InterfaceRS232, cfg);
}
INet_Interface* Net_Factory::getInterfaceUSB(TlvBuff const& cfg) { return getInterfaceRS232(cfg); }
INet_Interface* Net_Factory::getInterfaceGSM(TlvBuff const&) { return nullptr; }
INet_Interface* Net_Factory::getInterfaceDialUP(TlvBuff const&) { return nullptr; }

}  // namespace pos_net
