#pragma once
// The director's consent service over the consent gate: the director asks
// whether to show the consent screen and hands it the player's answer; the
// registry asks the gate whether services that track the player may start.

#include "framework/services/consent_gate.hpp"
#include "framework/shell/director_services.hpp"

namespace zq {

/// The gate behind the director's interface.
class GateConsentService final : public ConsentService {
public:
    explicit GateConsentService(ConsentGate& gate) : m_gate(gate) {}
    void init() override { m_gate.init(); }
    bool has_consent() const override { return m_gate.has_consent(); }
    bool should_ask() const override { return m_gate.should_ask(); }
    /// The outcome's numbers; anything but a whole month and year is refused by the gate.
    void give_consent_with_age(double month, double year) override {
        m_gate.give_consent_with_age(static_cast<int>(month), static_cast<int>(year));
    }

private:
    ConsentGate& m_gate;
};

}  // namespace zq
