#pragma once
// The service framework's side of the director until that framework is
// built: a registry, a consent module, remote configuration and
// achievements that start nothing and answer "nothing configured". The
// program swaps these for the real services once they exist; nothing else
// names these types.

#include "framework/shell/director_services.hpp"

namespace zq {

/// A services registry without services.
class NullPlatformServicesHub final : public PlatformServicesHub {
public:
    void init(bool only_essential) override { (void)only_essential; }
    void update(double dt) override { (void)dt; }
    void shutdown() override {}
};

/// Consent with nothing to consent to: never asked, never given.
class NullConsentService final : public ConsentService {
public:
    void init() override {}
    bool has_consent() const override { return false; }
    bool should_ask() const override { return false; }
    void give_consent_with_age(double month, double year) override { (void)month, (void)year; }
};

/// Remote configuration with no values.
class NullRemoteConfig final : public RemoteConfig {
public:
    void init() override {}
    void reload() override {}
    Value value(const std::string& name) const override {
        (void)name;
        return Value();
    }
};

/// Achievements that start nothing.
class NullAchievementsInit final : public AchievementsInit {
public:
    void init() override {}
};

}  // namespace zq
