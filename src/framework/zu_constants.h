#pragma once

#include "framework/RESTAPI_errors.h"

namespace Tarvelo {

namespace ZU_VERSION {
inline constexpr const char *VERSION = "2.7.0";
inline constexpr const char *BUILD = "3";
inline constexpr const char *HASH = "";
} // namespace ZU_VERSION

inline constexpr const char *uSERVICE_SECURITY = "zusec";
inline constexpr const char *uSERVICE_GATEWAY = "zugw";
inline constexpr const char *uSERVICE_FIRMWARE = "zufms";
inline constexpr const char *uSERVICE_TOPOLOGY = "zutopo";
inline constexpr const char *uSERVICE_PROVISIONING = "zuprov";
inline constexpr const char *uSERVICE_ZULS = "zuls";
inline constexpr const char *uSERVICE_SUBCRIBER = "zusub";
inline constexpr const char *uSERVICE_INSTALLER = "zuinst";
inline constexpr const char *uSERVICE_ANALYTICS = "zuanalytics";
inline constexpr const char *uSERVICE_ZURRM = "zurrm";

} // namespace Tarvelo
