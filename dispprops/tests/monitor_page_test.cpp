#include "dispprops/monitor_page.h"
#include "dispprops/tests/props_fixture.h"
