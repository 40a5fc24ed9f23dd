#pragma once
// The simulator's side of the output link, as plain file descriptors: a listening socket, a
// socket connected to the receiver, or a serial device. Each returns -1 and sets error on
// failure.
#include <cstdint>
#include <string>

int Listen_Tcp(const std::string& address, uint16_t port, uint16_t& bound_port, std::string& error);
// Waits up to a second for the connection.
int Connect_Tcp(const std::string& host, uint16_t port, std::string& error);
// Raw 8N1 at the given speed, no modem control lines.
int Open_Serial(const std::string& device, uint32_t baud, std::string& error);
// "address:port" of a socket's peer.
std::string Peer_Name(int fd);
