// A small client of Firefox's remote protocol, Marionette: each packet is its length in
// decimal, a colon, and JSON; a command is [0, id, name, parameters], its answer
// [1, id, error, result].
import net from 'node:net';

export class Marionette {
  static connect(port) {
    return new Promise((resolve, reject) => {
      const client = new Marionette(net.connect(port, '127.0.0.1'));
      client.socket.once('error', reject);
      client.waiting.set(null, {resolve: () => resolve(client), reject}); // the greeting
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.next = 1;
    this.waiting = new Map();
    socket.on('data', (data) => this.receive(data));
  }

  receive(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    for (;;) {
      const colon = this.buffer.indexOf(':');
      if (colon < 0) return;
      const length = Number(this.buffer.subarray(0, colon).toString());
      if (this.buffer.length < colon + 1 + length) return;
      const packet = JSON.parse(this.buffer.subarray(colon + 1, colon + 1 + length).toString());
      this.buffer = this.buffer.subarray(colon + 1 + length);
      const id = Array.isArray(packet) ? packet[1] : null;
      const waiter = this.waiting.get(id);
      this.waiting.delete(id);
      if (!waiter) continue;
      if (Array.isArray(packet) && packet[2]) {
        waiter.reject(new Error(`${packet[2].error}: ${packet[2].message}`));
      } else {
        waiter.resolve(Array.isArray(packet) ? packet[3] : packet);
      }
    }
  }

  command(name, parameters = {}) {
    const id = this.next++;
    const text = JSON.stringify([0, id, name, parameters]);
    this.socket.write(`${Buffer.byteLength(text)}:${text}`);
    return new Promise((resolve, reject) => this.waiting.set(id, {resolve, reject}));
  }

  // Runs an async function's body in the current page, with the arguments as arguments;
  // gives what it returns.
  async run(body, args = []) {
    const script = `return (async () => {${body}})();`;
    const result = await this.command('WebDriver:ExecuteScript', {script, args, sandbox: null});
    return result.value;
  }

  close() {
    this.socket.destroy();
  }
}
