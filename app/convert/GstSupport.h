// Owners for the GStreamer objects this folder holds, and GStreamer's one-time start.
#pragma once

#include <gst/gst.h>

#include <QString>
#include <memory>

namespace gstsupport {

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
// A pipeline is stopped before it is let go: its streaming threads still hold it otherwise.
struct StopAndUnref {
    void operator()(GstElement* element) const {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
    }
};
struct MessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};

using Pipeline = std::unique_ptr<GstElement, StopAndUnref>;
using Element = std::unique_ptr<GstElement, ObjectUnref>;
using Bus = std::unique_ptr<GstBus, ObjectUnref>;
using Pad = std::unique_ptr<GstPad, ObjectUnref>;
using Factory = std::unique_ptr<GstElementFactory, ObjectUnref>;
using Message = std::unique_ptr<GstMessage, MessageUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using Text = std::unique_ptr<gchar, Free>;

// Starts GStreamer once per process, from any thread. Returns an empty string, or why it could
// not start (then nothing can be converted).
QString start();

}  // namespace gstsupport
