// The software renderer the chip model is weighed against: an OSMesa context drawing on one
// thread into a 5:6:5 buffer, in screen coordinates (y down, z 0..1 as given), Gouraud shading.
#pragma once

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace bench {

struct OsMesaTarget {
    OSMesaContext context = nullptr; // null when OSMesa could not make one
    std::vector<uint16_t> buffer;

    OsMesaTarget(int width, int height, int depthBits) : buffer(size_t(width) * size_t(height))
    {
        setenv("LP_NUM_THREADS", "0", 1);
        context = OSMesaCreateContextExt(OSMESA_RGB_565, depthBits, 0, 0, nullptr);
        if (context && !OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_SHORT_5_6_5, width, height)) {
            OSMesaDestroyContext(context);
            context = nullptr;
        }
        if (!context)
            return;
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, 0, -1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glShadeModel(GL_SMOOTH);
    }
    ~OsMesaTarget()
    {
        if (context)
            OSMesaDestroyContext(context);
    }
    OsMesaTarget(const OsMesaTarget&) = delete;
    OsMesaTarget& operator=(const OsMesaTarget&) = delete;
};

} // namespace bench
