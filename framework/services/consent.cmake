# The consent and age gate over the HTTP client. Its tests ask a loopback
# HTTPS server with a certificate made at test time (OpenSSL).
zq_module(NAME services_consent
  SOURCES
    consent_gate.cpp
  TESTS
    consent_gate_test.cpp
  DEPS services_http
)
if(TARGET zq_services_consent_test)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(zq_services_consent_test PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
