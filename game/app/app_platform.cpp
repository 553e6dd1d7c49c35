#include "game/app/app_platform.hpp"

namespace zq {

AppPlatformServices::AppPlatformServices(AppPlatformSetup s)
    : m_native(std::move(s.transport), s.hub),
      m_registry(
          ServiceRegistryContext{s.bus, Logger(s.hub, "platform_services"), s.clock, s.launch_count, s.debug_build},
          make_service_modules(
              ServiceModuleDeps{s.bus, s.hub, s.clock, m_native.bridge, s.settings, s.env, s.debug_build, "linux"}),
          s.features),
      m_remote(RemoteConfigContext{s.bus, Logger(s.hub, "remote_config"), s.defaults_file,
                                   [this]() -> RemoteConfigProvider* {
                                       return dynamic_cast<RemoteConfigProvider*>(m_registry.find("remoteconfig"));
                                   }}) {}

AppPlatformServices::~AppPlatformServices() {
    m_remote.destroy();
}

}  // namespace zq
