# Two SSH "hosts" on loopback (sshd on 127.0.0.2 and 127.0.0.3, keys made for
# the run, a private ssh config), for the scale-out test and benchmark. Source
# it, then call start_test_hosts: it sets $tmp (a scratch directory removed at
# exit), exports PARALLEL_SSH, and the hosts answer as `hosta` and `hostb`.
# The machine's own ssh set-up is neither read nor changed.

start_test_hosts() {
  tmp="$(mktemp -d /tmp/orvik-hosts.XXXXXX)"
  _ssh_pids=()
  _made_run_dir=0
  trap _stop_test_hosts EXIT
  # sshd insists on its privilege-separation directory.
  if [ ! -d /run/sshd ]; then mkdir -p /run/sshd && chmod 755 /run/sshd && _made_run_dir=1; fi
  ssh-keygen -q -t ed25519 -N '' -f "$tmp/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$tmp/client_key"
  cp "$tmp/client_key.pub" "$tmp/authorized_keys"
  chmod 600 "$tmp/authorized_keys"
  local user host name addr port
  user="$(id -un)"
  : > "$tmp/ssh_config"
  for host in a:127.0.0.2 b:127.0.0.3; do
    name="host${host%%:*}"
    addr="${host#*:}"
    port="$(python3 -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1], 0)); print(s.getsockname()[1])' "$addr")"
    cat > "$tmp/sshd_$name.conf" <<CONF
ListenAddress $addr:$port
HostKey $tmp/host_key
AuthorizedKeysFile $tmp/authorized_keys
PidFile $tmp/sshd_$name.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
# parallel opens many connections at once; under load more than the default
# ten may wait for their key exchange, and sshd would drop some at random.
MaxStartups 100:30:200
LogLevel ERROR
CONF
    /usr/sbin/sshd -D -e -f "$tmp/sshd_$name.conf" 2>>"$tmp/sshd.log" &
    _ssh_pids+=($!)
    cat >> "$tmp/ssh_config" <<CONF
Host $name
  HostName $addr
  Port $port
  User $user
  IdentityFile $tmp/client_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile $tmp/known_hosts
  LogLevel ERROR
CONF
  done
  export PARALLEL_SSH="ssh -F $tmp/ssh_config"
  # Wait until both servers answer (they start in well under a second).
  local ok
  for name in hosta hostb; do
    ok=0
    for _ in $(seq 1 50); do
      if $PARALLEL_SSH "$name" true 2>/dev/null; then ok=1; break; fi
      sleep 0.1
    done
    if [ "$ok" != 1 ]; then
      echo "ssh_hosts: sshd on $name did not answer" >&2
      cat "$tmp/sshd.log" >&2
      return 1
    fi
  done
}

_stop_test_hosts() {
  local pid
  for pid in "${_ssh_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_ssh_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$_made_run_dir" = 1 ]; then rmdir /run/sshd 2>/dev/null || true; fi
  rm -rf "$tmp"
}

# Exits 77 (skipped) without root, 1 naming what is missing.
require_test_hosts() {
  if [ "$(id -u)" != 0 ]; then
    echo "$1: needs root (sshd on loopback addresses); skipped" >&2
    exit 77
  fi
  local missing=() tool
  for tool in /usr/sbin/sshd ssh ssh-keygen parallel rsync mawk python3; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$1: missing ${missing[*]} (Debian: openssh-server openssh-client parallel rsync mawk python3)" >&2
    exit 1
  fi
}
