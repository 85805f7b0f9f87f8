#include "camerasource.h"

#include <QSet>
#include <QtGlobal>

#include <gst/gst.h>

namespace {

// NOTE: Qt's GStreamer backend builds each camera's source from this element name when the camera loads,
// then sets the source's "device" property to the camera's device.
const char kSourceVariable[] = "QT_GSTREAMER_CAMERABIN_VIDEOSRC";
const char kElementName[] = "tessarycamsrc";

// NOTE: on X11 the backend gives every camera a window and a widget output besides our surface, and looks for
// their sinks by starting each overlay sink GStreamer has until one starts. Where none of the X11 sinks is
// installed (a minimal Debian 13) it tries kmssink, which takes seconds to give up: the camera then shows its
// first picture too late. Frames reach us through the surface alone, so those outputs get a sink that starts
// at once and is never used.
const char* const kOverlaySinkVariables[] = {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"};
const char kUnusedSink[] = "fakesink";

// Written once by prepareCameraSource, before any thread runs.
bool prepared = false;
bool ownSource = false;

// NOTE: no lock: the camera worker writes it before it creates the camera, and Qt's backend sets the source's
// device, which reads it, while that camera loads; both happen on the camera thread.
QSet<QString> jpegDevices;

enum { PropertyDevice = 1 };

struct CamSrc
{
    GstBin bin;
    GstPad* src;
    GstElement* chain[2];
    gchar* device;
};

struct CamSrcClass
{
    GstBinClass parentClass;
};

gpointer camSrcParentClass = nullptr;

GstElement* asElement(CamSrc* self)
{
    return reinterpret_cast<GstElement*>(self);
}

GstBin* asBin(CamSrc* self)
{
    return reinterpret_cast<GstBin*>(self);
}

CamSrc* asCamSrc(GObject* object)
{
    return reinterpret_cast<CamSrc*>(object);
}

void dropChain(CamSrc* self)
{
    gst_ghost_pad_set_target(reinterpret_cast<GstGhostPad*>(self->src), nullptr);
    for (GstElement*& element : self->chain) {
        if (!element)
            continue;
        gst_element_set_state(element, GST_STATE_NULL);
        gst_bin_remove(asBin(self), element);
        element = nullptr;
    }
}

// v4l2src alone, or followed by a JPEG decoder for a device opened in a JPEG mode.
void buildChain(CamSrc* self)
{
    dropChain(self);
    GstElement* camera = gst_element_factory_make("v4l2src", nullptr);
    if (!camera)
        return;
    g_object_set(camera, "device", self->device, nullptr);
    gst_bin_add(asBin(self), camera);
    self->chain[0] = camera;
    GstElement* last = camera;
    if (jpegDevices.contains(QString::fromUtf8(self->device))) {
        GstElement* decoder = gst_element_factory_make("jpegdec", nullptr);
        if (decoder) {
            gst_bin_add(asBin(self), decoder);
            self->chain[1] = decoder;
            gst_element_link(camera, decoder);
            last = decoder;
        }
    }
    GstPad* pad = gst_element_get_static_pad(last, "src");
    gst_ghost_pad_set_target(reinterpret_cast<GstGhostPad*>(self->src), pad);
    gst_object_unref(pad);
}

void camSrcSetProperty(GObject* object, guint id, const GValue* value, GParamSpec*)
{
    CamSrc* self = asCamSrc(object);
    if (id != PropertyDevice)
        return;
    g_free(self->device);
    self->device = g_value_dup_string(value);
    buildChain(self);
}

void camSrcGetProperty(GObject* object, guint id, GValue* value, GParamSpec*)
{
    if (id != PropertyDevice)
        return;
    g_value_set_string(value, asCamSrc(object)->device);
}

void camSrcFinalize(GObject* object)
{
    g_free(asCamSrc(object)->device);
    reinterpret_cast<GObjectClass*>(camSrcParentClass)->finalize(object);
}

// NOTE: Qt's backend reports only errors posted by the camera's source itself, not by elements inside it.
void camSrcHandleMessage(GstBin* bin, GstMessage* message)
{
    if (message->type == GST_MESSAGE_ERROR && message->src != reinterpret_cast<GstObject*>(bin)) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        gst_message_unref(message);
        message = gst_message_new_error(reinterpret_cast<GstObject*>(bin), error, debug);
        g_error_free(error);
        g_free(debug);
    }
    reinterpret_cast<GstBinClass*>(camSrcParentClass)->handle_message(bin, message);
}

void camSrcClassInit(gpointer klass, gpointer)
{
    camSrcParentClass = g_type_class_peek_parent(klass);
    GObjectClass* objectClass = static_cast<GObjectClass*>(klass);
    objectClass->set_property = camSrcSetProperty;
    objectClass->get_property = camSrcGetProperty;
    objectClass->finalize = camSrcFinalize;
    g_object_class_install_property(
        objectClass, PropertyDevice,
        g_param_spec_string("device", "Device", "The camera's device", nullptr,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    static_cast<GstBinClass*>(klass)->handle_message = camSrcHandleMessage;
    GstElementClass* elementClass = static_cast<GstElementClass*>(klass);
    GstCaps* any = gst_caps_new_any();
    gst_element_class_add_pad_template(elementClass, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, any));
    gst_caps_unref(any);
    gst_element_class_set_static_metadata(elementClass, "Tessary camera source", "Source/Video",
                                          "A V4L2 camera, its JPEG frames decoded where asked", "Tessary");
}

void camSrcInit(GTypeInstance* instance, gpointer)
{
    CamSrc* self = reinterpret_cast<CamSrc*>(instance);
    self->chain[0] = nullptr;
    self->chain[1] = nullptr;
    self->device = nullptr;
    self->src = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
    gst_element_add_pad(asElement(self), self->src);
}

GType camSrcType()
{
    return g_type_register_static_simple(GST_TYPE_BIN, "TessaryCamSrc", sizeof(CamSrcClass), camSrcClassInit,
                                         sizeof(CamSrc), camSrcInit, static_cast<GTypeFlags>(0));
}

} // namespace

namespace tessary {

void prepareCameraSource()
{
    if (prepared)
        return;
    prepared = true;
    gst_init(nullptr, nullptr);
    for (const char* variable : kOverlaySinkVariables) {
        if (qEnvironmentVariableIsEmpty(variable))
            qputenv(variable, kUnusedSink);
    }
    if (!gst_element_register(nullptr, kElementName, GST_RANK_NONE, camSrcType()))
        return;
    // A source the user set wins; it is not known to decode JPEG, so the camera then runs in a raw mode.
    if (qEnvironmentVariableIsSet(kSourceVariable))
        return;
    qputenv(kSourceVariable, kElementName);
    ownSource = true;
}

bool cameraSourceDecodesJpeg()
{
    return ownSource;
}

void setDeviceDecodesJpeg(const QString& device, bool decode)
{
    if (decode)
        jpegDevices.insert(device);
    else
        jpegDevices.remove(device);
}

} // namespace tessary
