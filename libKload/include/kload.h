/* libKload: everything the program and libKiconio may use. */
#ifndef KLOAD_H
#define KLOAD_H

#include "kload_protocol.h"
#include "kload_raster.h"
#include "kload_loaders.h"
#include "kload_settings.h"
#include "kload_limits.h"

#include "kload_quantize.h"
#include "kload_helpers.h"
#include "kload_palette.h"
#include "kload_exif.h"
#include "kload_staubli.h"

#endif
