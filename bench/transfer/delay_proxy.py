#!/usr/bin/env python3
"""A loopback TCP proxy that adds a fixed delay to each direction, standing in for a
distant mirror where tc netem is not available.

    delay_proxy.py DELAY_MS LISTEN_HOST:PORT=TARGET_HOST:PORT [...]

Every new connection reaches its target DELAY_MS later (the handshake's one-way time),
and every chunk of bytes is delivered DELAY_MS after it arrived, in order, in both
directions, so a request and its answer cost one round trip of 2 x DELAY_MS, as over a
real link. Loopback addresses only.
"""
import asyncio
import sys


def loopback(host):
    return host.startswith("127.")


async def pump(reader, writer, delay):
    """Copies reader to writer, each chunk delivered `delay` seconds after it arrived."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        while True:
            data = await reader.read(65536)
            await queue.put((loop.time() + delay, data))
            if not data:
                return

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(receive(), deliver())
    except (ConnectionError, asyncio.IncompleteReadError):
        pass


async def serve(listen, target, delay):
    lhost, lport = listen.rsplit(":", 1)
    thost, tport = target.rsplit(":", 1)
    if not (loopback(lhost) and loopback(thost)):
        sys.exit("delay_proxy: loopback addresses only")

    async def handle(client_reader, client_writer):
        await asyncio.sleep(delay)
        try:
            server_reader, server_writer = await asyncio.open_connection(thost, int(tport))
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay))
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(handle, lhost, int(lport))
    async with server:
        await server.serve_forever()


async def main():
    delay = float(sys.argv[1]) / 1000.0
    routes = [arg.split("=", 1) for arg in sys.argv[2:]]
    await asyncio.gather(*(serve(listen, target, delay) for listen, target in routes))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    asyncio.run(main())
