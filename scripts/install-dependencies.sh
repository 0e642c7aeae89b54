#!/bin/sh
# Installs everything tervane needs to build, test and benchmark on Debian (run as root).
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    ca-certificates g++ make cmake bzip2 python3 \
    libeigen3-dev libbz2-dev libkissfft-dev \
    libboost-dev libboost-iostreams-dev libboost-serialization-dev libboost-regex-dev \
    libboost-filesystem-dev libboost-system-dev libboost-timer-dev libboost-chrono-dev \
    libboost-math-dev \
    libgtest-dev libgmock-dev libbenchmark-dev
