/*
 * A Kafka broker for tests: librdkafka's mock cluster listening on loopback.
 *
 *   kafka_test_broker [--brokers N] [--topic NAME] [--partitions N] [--down]
 *                     [--address-file FILE] [--pid-file FILE] [--background LOGFILE]
 *   kafka_test_broker --stop PIDFILE [--address-file FILE]
 *
 * Prints the bootstrap address ("127.0.0.1:PORT,...") as its first line on standard
 * output, then runs until SIGTERM or SIGINT. SIGUSR1 takes every broker down,
 * SIGUSR2 brings them back up; each change is acknowledged with a line "brokers down"
 * or "brokers up". --down starts with the brokers down. --background detaches: the
 * command prints the address and returns once the broker listens, the broker itself
 * logs to LOGFILE. --stop ends the broker of a pid file, waits for it to exit and
 * removes the address file, if given.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <librdkafka/rdkafka.h>
#include <librdkafka/rdkafka_mock.h>

struct options {
    int brokers;
    const char *topic;
    int partitions;
    int start_down;
    const char *address_file;
    const char *pid_file;
    const char *background_log;
    const char *stop_pid_file;
};

static void usage(void) {
    fprintf(stderr, "usage: kafka_test_broker [--brokers N] [--topic NAME] [--partitions N] [--down]\n"
                    "                         [--address-file FILE] [--pid-file FILE] [--background LOGFILE]\n"
                    "       kafka_test_broker --stop PIDFILE [--address-file FILE]\n");
    exit(2);
}

static int parse_options(int argc, char **argv, struct options *o) {
    o->brokers = 1;
    o->topic = "service_events";
    o->partitions = 1;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--down") == 0) {
            o->start_down = 1;
            continue;
        }
        if (next == NULL)
            usage();
        if (strcmp(a, "--brokers") == 0)
            o->brokers = atoi(next);
        else if (strcmp(a, "--topic") == 0)
            o->topic = next;
        else if (strcmp(a, "--partitions") == 0)
            o->partitions = atoi(next);
        else if (strcmp(a, "--address-file") == 0)
            o->address_file = next;
        else if (strcmp(a, "--pid-file") == 0)
            o->pid_file = next;
        else if (strcmp(a, "--background") == 0)
            o->background_log = next;
        else if (strcmp(a, "--stop") == 0)
            o->stop_pid_file = next;
        else
            usage();
        ++i;
    }
    if (o->brokers < 1 || o->partitions < 1)
        usage();
    return 0;
}

static int write_text_file(const char *path, const char *text) {
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE *f = fopen(tmp, "w");
    if (f == NULL)
        return -1;
    fprintf(f, "%s\n", text);
    if (fclose(f) != 0)
        return -1;
    return rename(tmp, path); /* readers never see a half-written file */
}

static pid_t read_pid_file(const char *path) {
    FILE *f = fopen(path, "r");
    long pid = 0;
    if (f == NULL)
        return 0;
    if (fscanf(f, "%ld", &pid) != 1)
        pid = 0;
    fclose(f);
    return (pid_t)pid;
}

/* True while pid is a live broker of this kind (not a zombie, not a recycled process id). */
static int is_test_broker(pid_t pid) {
    char path[64], stat[256] = {0};
    snprintf(path, sizeof path, "/proc/%ld/stat", (long)pid);
    FILE *f = fopen(path, "r");
    if (f == NULL)
        return 0;
    if (fgets(stat, sizeof stat, f) == NULL)
        stat[0] = 0;
    fclose(f);
    /* "PID (COMM) STATE ...": the name is cut to 15 characters. */
    const char *name = strchr(stat, '(');
    const char *end = strrchr(stat, ')');
    if (name == NULL || end == NULL || end[1] == 0 || end[2] == 'Z')
        return 0;
    return strncmp(name + 1, "kafka_test_brok", 15) == 0;
}

static int stop_broker(const char *pid_file) {
    pid_t pid = read_pid_file(pid_file);
    if (pid <= 0 || !is_test_broker(pid)) {
        unlink(pid_file);
        return 0;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && is_test_broker(pid); ++i) {
        struct timespec ts = {0, 50 * 1000 * 1000};
        nanosleep(&ts, NULL);
    }
    if (is_test_broker(pid))
        kill(pid, SIGKILL);
    unlink(pid_file);
    return 0;
}

static void set_all(rd_kafka_mock_cluster_t *mc, int brokers, int up) {
    for (int id = 1; id <= brokers; ++id) {
        rd_kafka_resp_err_t err =
            up ? rd_kafka_mock_broker_set_up(mc, id) : rd_kafka_mock_broker_set_down(mc, id);
        if (err != RD_KAFKA_RESP_ERR_NO_ERROR)
            fprintf(stderr, "broker %d: %s\n", id, rd_kafka_err2str(err));
    }
    printf("brokers %s\n", up ? "up" : "down");
    fflush(stdout);
}

/* Runs the cluster until SIGTERM/SIGINT; reports the address on ready_fd (if >= 0). */
static int run_broker(const struct options *o, int ready_fd) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGHUP);
    /* Blocked before the library starts its threads, so only sigwait below sees them. */
    pthread_sigmask(SIG_BLOCK, &set, NULL);

    char errstr[512];
    rd_kafka_conf_t *conf = rd_kafka_conf_new();
    rd_kafka_conf_set(conf, "log_level", "3", errstr, sizeof errstr);
    rd_kafka_t *rk = rd_kafka_new(RD_KAFKA_PRODUCER, conf, errstr, sizeof errstr);
    if (rk == NULL) {
        fprintf(stderr, "rd_kafka_new: %s\n", errstr);
        return 1;
    }
    rd_kafka_mock_cluster_t *mc = rd_kafka_mock_cluster_new(rk, o->brokers);
    if (mc == NULL) {
        fprintf(stderr, "cannot create the mock cluster\n");
        return 1;
    }
    rd_kafka_resp_err_t err = rd_kafka_mock_topic_create(mc, o->topic, o->partitions, 1);
    if (err != RD_KAFKA_RESP_ERR_NO_ERROR)
        fprintf(stderr, "topic %s: %s\n", o->topic, rd_kafka_err2str(err));
    if (o->start_down)
        set_all(mc, o->brokers, 0);

    const char *address = rd_kafka_mock_cluster_bootstraps(mc);
    if (o->pid_file != NULL) {
        char pid[32];
        snprintf(pid, sizeof pid, "%ld", (long)getpid());
        write_text_file(o->pid_file, pid);
    }
    if (o->address_file != NULL)
        write_text_file(o->address_file, address);
    printf("%s\n", address);
    fflush(stdout);
    if (ready_fd >= 0) {
        dprintf(ready_fd, "%s\n", address);
        close(ready_fd);
    }

    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        if (sig == SIGUSR1)
            set_all(mc, o->brokers, 0);
        else if (sig == SIGUSR2)
            set_all(mc, o->brokers, 1);
        else if (sig == SIGTERM || sig == SIGINT)
            break;
    }
    rd_kafka_mock_cluster_destroy(mc);
    rd_kafka_destroy(rk);
    if (o->pid_file != NULL)
        unlink(o->pid_file);
    printf("stopped\n");
    fflush(stdout);
    return 0;
}

/* Detaches the broker; returns once it listens, after printing its address. */
static int run_in_background(const struct options *o) {
    if (o->pid_file != NULL)
        stop_broker(o->pid_file); /* a broker left over from an interrupted run */
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return 1;
    pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        close(pipefd[0]);
        setsid();
        int log = open(o->background_log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        if (log < 0 || null < 0)
            _exit(1);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        close(log);
        close(null);
        /* A second fork so the broker is no child of whoever started us. */
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        _exit(run_broker(o, pipefd[1]));
    }
    close(pipefd[1]);
    waitpid(child, NULL, 0);
    char address[1024] = {0};
    size_t got = 0;
    for (;;) {
        ssize_t n = read(pipefd[0], address + got, sizeof address - 1 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(pipefd[0]);
    if (got == 0) {
        fprintf(stderr, "the broker did not start; see %s\n", o->background_log);
        return 1;
    }
    fputs(address, stdout);
    return 0;
}

int main(int argc, char **argv) {
    struct options o;
    memset(&o, 0, sizeof o);
    parse_options(argc, argv, &o);
    if (o.stop_pid_file != NULL) {
        if (o.address_file != NULL)
            unlink(o.address_file);
        return stop_broker(o.stop_pid_file);
    }
    if (o.background_log != NULL)
        return run_in_background(&o);
    return run_broker(&o, -1);
}
