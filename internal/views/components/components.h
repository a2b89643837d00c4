// View components of PumpWise: include this one header to get them all.
#pragma once

#include "internal/views/components/controls.h"
#include "internal/views/components/forms.h"
#include "internal/views/components/frame.h"
#include "internal/views/components/furniture.h"
#include "internal/views/components/icons.h"
#include "internal/views/components/layouts.h"
#include "internal/views/components/selects.h"
