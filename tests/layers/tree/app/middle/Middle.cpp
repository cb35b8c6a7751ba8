#include "middle/Middle.h"
#include "base/Base.h"
  #  include "top/Top.h"
// #include "top/Top.h" in a comment is not an include
