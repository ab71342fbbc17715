// Drawing a session's panel (cairo: the Linux build).
#include "session.h"

RenderedGauge Session::RenderPanel(double scale) {
    if (!picture_ || picture_->scale() != scale) {
        picture_ = {new PanelPicture(scale), [](PanelPicture* picture) { delete picture; }};
    }
    return ImageOfFrame(picture_->Panel(gauges_, Strip()));
}
