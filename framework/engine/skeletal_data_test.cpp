#include "framework/engine/skeletal_runtime.hpp"
