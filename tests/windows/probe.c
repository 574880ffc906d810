/* pelorin-test-netprobe: opens an internet socket and connects to this machine, the kind of
   attempt the socket watch must see. */
#include <winsock2.h>
#include <stdio.h>

int main(void)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 2;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in to = {0};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(s, (struct sockaddr *)&to, sizeof to);
    closesocket(s);
    WSACleanup();
    printf("tried\n");
    return 0;
}
