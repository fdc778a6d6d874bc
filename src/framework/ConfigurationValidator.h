#pragma once

// Checks access-point configurations against the Nexora configuration schema
// (built in, downloaded, or read from the data directory) with the data model's
// own string formats on top of the standard ones.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/SubSystemServer.h"

namespace Tarvelo {

namespace JsonSchema {
class Validator;
}

// The schema compiled into the program (src/framework/nexora_schema.json).
extern const char NexoraSchemaText[];
extern const nlohmann::json DefaultNexoraSchema;

// Default download address of the schema ("nexora.datamodel.uri"). The host is on a
// reserved name that never resolves: a real address must be configured.
inline const std::string GitNexoraJSONSchemaFile{"https://nexora-datamodel.invalid/schema/nexora.schema.json"};

class ConfigurationValidator : public SubSystemServer {
  public:
    static auto instance() {
        static auto instance_ = new ConfigurationValidator;
        return instance_;
    }

    int Start() override;
    void Stop() override;
    void reinitialize(Poco::Util::Application &self) override;

    // Loads the schema once; reinitialize loads it again.
    void Init();
    // True when Config is JSON that satisfies the schema. Otherwise false, with the
    // reasons in Error (every violation is also printed on standard output).
    bool Validate(const std::string &Config, std::string &Error);

    // Returns when Value is acceptable for Format; throws std::invalid_argument otherwise.
    static void my_format_checker(const std::string &Format, const std::string &Value);

  private:
    bool Initialized_ = false;
    bool Working_ = false;
    nlohmann::json Schema_;
    // Schema_ compiled once, when it is loaded: every Validate call reads it.
    std::shared_ptr<const JsonSchema::Validator> Compiled_;

    ConfigurationValidator() noexcept
        : SubSystemServer("ConfigurationValidator", "CONFIG-VALIDATOR", "config.validator") {}
    [[nodiscard]] nlohmann::json LoadSchema();
    [[nodiscard]] nlohmann::json BuiltInSchema();
};

inline auto ConfigurationValidator() { return ConfigurationValidator::instance(); }

[[nodiscard]] bool IsCIDRv4(const std::string &Subnet);
[[nodiscard]] bool IsCIDRv6(const std::string &Subnet);
[[nodiscard]] bool IsCIDR(const std::string &Subnet);
[[nodiscard]] bool IsIPv4(const std::string &Address);
[[nodiscard]] bool IsIPv6(const std::string &Address);
[[nodiscard]] bool IsIP(const std::string &Address);
[[nodiscard]] bool IsPortRangeIsValid(const std::string &Range);

} // namespace Tarvelo
