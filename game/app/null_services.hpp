#pragma once
// Consent and achievements that start nothing: the service framework has
// no module for either on this platform yet. The program swaps these for
// the real ones once they exist.

#include "framework/shell/director_services.hpp"

namespace zq {

/// Consent with nothing to consent to: never asked, never given.
class NullConsentService final : public ConsentService {
public:
    void init() override {}
    bool has_consent() const override { return false; }
    bool should_ask() const override { return false; }
    void give_consent_with_age(double month, double year) override { (void)month, (void)year; }
};

/// Achievements that start nothing.
class NullAchievementsInit final : public AchievementsInit {
public:
    void init() override {}
};

}  // namespace zq
