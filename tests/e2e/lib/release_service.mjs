// The release service for a test: tests/fakes/release_server.py over HTTPS on 127.0.0.1, with a
// certificate from a test authority made here with openssl.
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fakesDir, sleep} from './program.mjs';

const kAuthorityConfig = `[req]
distinguished_name = dn
prompt = no
[dn]
CN = Kestrova Test Authority
[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
`;

const kServerConfig = `[req]
distinguished_name = dn
prompt = no
[dn]
CN = 127.0.0.1
[v3_server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
`;

export function makeCertificates(dir) {
  fs.mkdirSync(dir, {recursive: true});
  const p = (name) => path.join(dir, name);
  fs.writeFileSync(p('authority.cnf'), kAuthorityConfig);
  fs.writeFileSync(p('server.cnf'), kServerConfig);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const run = (args) => execFileSync('openssl', args, {stdio: 'ignore'});
  run(['req', '-x509', ...ec, '-keyout', p('ca.key'), '-out', p('ca.pem'), '-days', '3',
    '-config', p('authority.cnf'), '-extensions', 'v3_ca']);
  run(['req', '-new', ...ec, '-keyout', p('server.key'), '-out', p('server.csr'), '-config', p('server.cnf')]);
  run(['x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-out', p('server.pem'), '-days', '3', '-extfile', p('server.cnf'), '-extensions', 'v3_server']);
  return {caFile: p('ca.pem'), certFile: p('server.pem'), keyFile: p('server.key')};
}

export class ReleaseServer {
  // Serves the files of `dir` (see release_server.py for the .how files that shape answers).
  static async start(dir, certificates) {
    fs.mkdirSync(dir, {recursive: true});
    const portFile = path.join(dir, 'port');
    const child = spawn('python3', [path.join(fakesDir(), 'release_server.py'), '--port', '0',
      '--cert', certificates.certFile, '--key', certificates.keyFile, '--dir', dir, '--port-file', portFile],
    {stdio: ['ignore', 'ignore', 'inherit']});
    const deadline = Date.now() + 20000;
    while (!fs.existsSync(portFile)) {
      if (child.exitCode !== null || Date.now() > deadline) {
        child.kill('SIGKILL');
        throw new Error('release_server.py did not start listening');
      }
      await sleep(50);
    }
    return new ReleaseServer(child, dir, Number(fs.readFileSync(portFile, 'utf8')));
  }

  constructor(child, dir, port) {
    this.child = child;
    this.dir = dir;
    this.port = port;
    this.origin = `https://127.0.0.1:${port}`;
  }

  write(name, content) {
    fs.mkdirSync(path.dirname(path.join(this.dir, name)), {recursive: true});
    fs.writeFileSync(path.join(this.dir, name), content);
  }

  // The paths requested so far, in order.
  requests() {
    const log = path.join(this.dir, 'requests.log');
    if (!fs.existsSync(log)) return [];
    return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line).path);
  }

  stop() {
    this.child.kill('SIGKILL');
  }
}
