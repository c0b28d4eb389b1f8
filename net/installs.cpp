/*
 * Registers the tunnel sender, then the callback names of both HTTP clients.
 */
#include "net/installs.h"

#include "net/plain_client.h"
#include "net/tcp_socket.h"
#include "net/webclient.h"

void install_net() {
    set_tunnel_client_sender(tunnel_send);
    name_webclient_callbacks();
    name_plain_client_callbacks();
}
