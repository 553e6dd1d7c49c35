#pragma once
// Consent that starts nothing: the service framework has no module for it
// on this platform yet. The program swaps it for the real one once it exists.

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

}  // namespace zq
