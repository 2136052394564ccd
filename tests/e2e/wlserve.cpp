// A Wayland compositor that lacks what the program needs, for the tests of
// its faults: it listens on a socket of the runtime directory and offers
// only a wl_compositor.
//
//   wlserve SOCKET noshell   no xdg-shell: clients find none
//   wlserve SOCKET refuse    binding the wl_compositor is a protocol error
#include <stdio.h>
#include <string.h>
#include <wayland-server.h>

static int refuse;

static void no_surface(struct wl_client *client, struct wl_resource *, uint32_t) {
    wl_client_post_no_memory(client);
}

static void no_region(struct wl_client *client, struct wl_resource *, uint32_t) {
    wl_client_post_no_memory(client);
}

static const struct wl_compositor_interface compositor_impl = {no_surface, no_region};

static void bind_compositor(struct wl_client *client, void *, uint32_t version, uint32_t id) {
    struct wl_resource *r = wl_resource_create(client, &wl_compositor_interface, (int)version, id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &compositor_impl, NULL, NULL);
    if (refuse) {
        wl_resource_post_error(r, 0, "this compositor refuses every client");
    }
}

int main(int argc, char **argv) {
    if (argc != 3 || (strcmp(argv[2], "noshell") != 0 && strcmp(argv[2], "refuse") != 0)) {
        fprintf(stderr, "usage: wlserve SOCKET noshell|refuse\n");
        return 2;
    }
    refuse = strcmp(argv[2], "refuse") == 0;
    struct wl_display *display = wl_display_create();
    if (!display || wl_display_add_socket(display, argv[1]) != 0) {
        fprintf(stderr, "wlserve: cannot listen on %s\n", argv[1]);
        return 2;
    }
    wl_global_create(display, &wl_compositor_interface, 4, NULL, bind_compositor);
    printf("ready\n");
    fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
