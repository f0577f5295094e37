/* What WebKitGTK itself costs for one script evaluation every 33 ms: a bare GTK window with
 * a solid-colour page, in one process with WebKit's own web process, and nothing else.
 *
 *   evaluation-floor none|empty|drain [drain script file]
 *
 * none: no evaluation; empty: "[]" every 33 ms; drain: the given script every 33 ms, its
 * value turned into JSON as the web view program does. One evaluation is in flight at a time. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

static const char* script = "[]";
static gboolean toJson = FALSE;
static gboolean pending = FALSE;

static void finished (GObject* source, GAsyncResult* result, gpointer unused)
{
    GError* error = NULL;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);
    if (value != NULL)
    {
        if (toJson)
            g_free (jsc_value_to_json (value, 0));
        g_object_unref (value);
    }
    g_clear_error (&error);
    pending = FALSE;
}

static gboolean tick (gpointer view)
{
    if (! pending)
    {
        pending = TRUE;
        webkit_web_view_evaluate_javascript (WEBKIT_WEB_VIEW (view), script, -1, NULL, NULL, NULL, finished, NULL);
    }
    return G_SOURCE_CONTINUE;
}

int main (int argc, char** argv)
{
    gtk_init (&argc, &argv);
    const char* mode = argc > 1 ? argv[1] : "none";

    if (strcmp (mode, "drain") == 0)
    {
        gchar* text = NULL;
        if (argc < 3 || ! g_file_get_contents (argv[2], &text, NULL, NULL))
            return 2;
        script = text;
        toJson = TRUE;
    }

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size (GTK_WINDOW (window), 1296, 810);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add (GTK_CONTAINER (window), view);
    webkit_web_view_load_html (WEBKIT_WEB_VIEW (view), "<html><body style='background:rgb(40,150,210)'></body></html>", NULL);
    gtk_widget_show_all (window);

    if (strcmp (mode, "none") != 0)
        g_timeout_add (33, tick, view);

    gtk_main();
    return 0;
}
