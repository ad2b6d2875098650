// File names used across the system.
#ifndef TILLGATE_FOUNDATION_EX_NAMES_H
#define TILLGATE_FOUNDATION_EX_NAMES_H

namespace ex {
namespace names {

constexpr char TIMEZONE_CFG_FILE[] = "timezone.cfg";

// Terminal data files, relative to the current directory.
constexpr char TMS_MENU_FILE[] = "tms_menu.bin";
constexpr char TMS_CONFIG_FILE[] = "tms_cfg.bin";
constexpr char PAYMENT_MENU_FILE[] = "pay_menu.bin";
constexpr char HASH_FILE[] = "hashfile.bin";
constexpr char TRM_KEYSCHEME_FILE[] = "sch_keys.bin";
constexpr char TMS_TERMINAL_USERS_FILE[] = "tms_user.bin";
constexpr char LOCAL_TERMINAL_USERS_FILE[] = "trm_user.bin";
constexpr char ECR_CONFIG_FILE[] = "ecr_cfg.bin";
constexpr char RZSP_CONFIG_FILE[] = "rzsp_cfg.bin";
constexpr char KWMP_CONFIG_FILE[] = "kwmp_cfg.bin";
constexpr char SV_CONFIG_FILE[] = "sv_cfg.bin";
constexpr char OW_CONFIG_FILE[] = "ow_cfg.bin";
constexpr char TRM_UPDATE_CONFIG_FILE[] = "upd_cfg.bin";
constexpr char OW_KEYS_FILE[] = "ow_keys.bin";
constexpr char CASHIER_CARD_FILE[] = "cashcard.bin";
constexpr char TMS_SCHEDULER_FILE[] = "cron.bin";
constexpr char SYS_SRV_CFG_FILE[] = "srv_cfg.bin";
constexpr char MON_CFG_FILE[] = "mon_cfg.bin";

// Terminal-side settings, in the current directory.
constexpr char RESOURCE_SETTINGS_FILE[] = "resource.ini";

}  // namespace names
}  // namespace ex

#endif  // TILLGATE_FOUNDATION_EX_NAMES_H
