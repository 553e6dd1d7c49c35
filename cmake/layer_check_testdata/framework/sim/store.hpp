#pragma once
#include "framework/core/planted.hpp"
