#pragma once
// The level select window of a stage flag, opened over the map.

namespace zq {

class MenuScreen;
class MapHost;

/// Opens the level select window of stage `level_idx` over `map`.
void open_level_select(MenuScreen& map, MapHost& host, int level_idx);

}  // namespace zq
