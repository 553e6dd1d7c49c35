# The HTTP client service and its codecs, the native HTTPS operations over
# platform/http_transport.hpp, and the download worker. Its tests talk to a
# loopback server only.
find_package(nlohmann_json REQUIRED)
zq_module(NAME services_http
  SOURCES
    http_codecs.cpp
    https_native.cpp
    http_client.cpp
    download_worker.cpp
    n4v_rc.cpp
  TESTS
    http_codecs_test.cpp
    http_client_test.cpp
    download_worker_test.cpp
    n4v_rc_test.cpp
  DEPS services http
)
target_link_libraries(zq_services_http PRIVATE nlohmann_json::nlohmann_json)
