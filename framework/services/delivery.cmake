# The buffered, signed event delivery and the services over it: the install
# telemetry and the crash report uploader. Their tests check the signatures
# on loopback servers with OpenSSL's own HMAC.
zq_module(NAME services_delivery
  SOURCES
    event_delivery.cpp
    install_telemetry.cpp
    crash_upload.cpp
  TESTS
    event_delivery_test.cpp
    install_telemetry_test.cpp
    crash_upload_test.cpp
  DEPS services_http
)
if(TARGET zq_services_delivery_test)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(zq_services_delivery_test PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
