# The buffered, signed event delivery and the reporting services: the
# analytics firm's event service and the install telemetry over it, the
# crash report uploader, and the analytics and attribution adapters over the
# native side. Their tests check the signatures on loopback servers with
# OpenSSL's own HMAC.
zq_module(NAME services_delivery
  SOURCES
    report_kit.cpp
    event_delivery.cpp
    install_telemetry.cpp
    crash_upload.cpp
    event_service.cpp
    analytics_adapter.cpp
    attribution_adapter.cpp
  TESTS
    event_delivery_test.cpp
    install_telemetry_test.cpp
    crash_upload_test.cpp
    event_service_test.cpp
    report_adapters_test.cpp
  DEPS services_http services_consent
)
if(TARGET zq_services_delivery_test)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(zq_services_delivery_test PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()

# The module table of a desktop build: every service above and those of
# the HTTP library, by `src` name.
zq_module(NAME services_modules
  SOURCES
    service_modules.cpp
  TESTS
    service_modules_test.cpp
  DEPS services_delivery
)
