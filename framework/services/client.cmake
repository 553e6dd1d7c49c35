# The client services over the registry and the HTTP client: deep links,
# push messaging and the news feed, with null providers where the machine
# has no native kit. Their tests talk to fakes and loopback servers only.
zq_module(NAME services_client
  SOURCES
    client_setup.cpp
    deep_links.cpp
    push_service.cpp
    news_service.cpp
    news_workers.cpp
    rewarded_video.cpp
    ad_workflows.cpp
    partner_adapter.cpp
    publisher_adapter.cpp
    rating_video.cpp
    client_modules.cpp
  TESTS
    deep_links_test.cpp
    news_service_test.cpp
    ads_test.cpp
    news_workers_test.cpp
    partner_adapter_test.cpp
    client_modules_test.cpp
    publisher_adapter_test.cpp
    push_service_test.cpp
  DEPS services_http services_cloud persist
)
if(TARGET zq_services_client_test)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(zq_services_client_test PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
