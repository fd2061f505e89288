<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Velmora version %1</source>
        <translation>Velmora versión %1</translation>
    </message>
    <message>
        <source>Written by the Velmora developers.</source>
        <translation>Escrito por los desarrolladores de Velmora.</translation>
    </message>
</context>
<context>
    <name>CCheckCommand</name>
    <message>
        <source>no server is set: enter it in Velmora&apos;s form</source>
        <translation>no hay ningún servidor: escríbalo en el formulario de Velmora</translation>
    </message>
    <message>
        <source>no account name is set: enter it in Velmora&apos;s form</source>
        <translation>no hay ningún nombre de cuenta: escríbalo en el formulario de Velmora</translation>
    </message>
    <message>
        <source>no password is remembered: tick &quot;Remember password&quot; in Velmora&apos;s form</source>
        <translation>no se recuerda ninguna contraseña: marque &quot;Recordar contraseña&quot; en el formulario de Velmora</translation>
    </message>
    <message>
        <source>the remembered password cannot be read: is the desktop&apos;s keyring running and unlocked?</source>
        <translation>no se puede leer la contraseña recordada: ¿está en marcha y desbloqueado el depósito de claves del escritorio?</translation>
    </message>
    <message>
        <source>no answer from %1 within %2 seconds</source>
        <translation>sin respuesta de %1 en %2 segundos</translation>
    </message>
    <message>
        <source>host not found</source>
        <translation>no se encuentra el servidor</translation>
    </message>
    <message>
        <source>connection failed</source>
        <translation>la conexión falló</translation>
    </message>
    <message>
        <source>cannot connect to %1: %2</source>
        <translation>no se puede conectar con %1: %2</translation>
    </message>
    <message>
        <source>the check ended without a result</source>
        <translation>la comprobación terminó sin resultado</translation>
    </message>
    <message>
        <source>1 message</source>
        <translation>1 mensaje</translation>
    </message>
    <message numerus="yes">
        <source>%n messages</source>
        <translation>
            <numerusform>%n mensaje</numerusform>
            <numerusform>%n mensajes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n new</source>
        <translation>
            <numerusform>%n nuevo</numerusform>
            <numerusform>%n nuevos</numerusform>
        </translation>
    </message>
    <message>
        <source>waiting for the desktop&apos;s keyring</source>
        <translation>esperando al depósito de claves del escritorio</translation>
    </message>
</context>
<context>
    <name>CCheckStatus</name>
    <message>
        <source>There is no connection with the server.</source>
        <translation>No hay conexión con el servidor.</translation>
    </message>
    <message>
        <source>Session closed</source>
        <translation>Sesión cerrada</translation>
    </message>
    <message>
        <source>No new messages.</source>
        <translation>No hay mensajes nuevos.</translation>
    </message>
    <message>
        <source>Error from the server: %1</source>
        <translation>Error del servidor: %1</translation>
    </message>
    <message>
        <source>Error from the server.</source>
        <translation>Error del servidor.</translation>
    </message>
    <message>
        <source>Error receiving data!</source>
        <translation>¡Error al recibir datos!</translation>
    </message>
    <message>
        <source>Error: no answer from the server.</source>
        <translation>Error: el servidor no responde.</translation>
    </message>
    <message>
        <source>Error: the server name could not be found (%1).</source>
        <translation>Error: no se encontró el nombre del servidor (%1).</translation>
    </message>
    <message>
        <source>Error: the connection was refused.</source>
        <translation>Error: la conexión fue rechazada.</translation>
    </message>
    <message>
        <source>Error: invalid port.</source>
        <translation>Error: puerto no válido.</translation>
    </message>
    <message>
        <source>Error: the server could not be reached.</source>
        <translation>Error: no se pudo llegar al servidor.</translation>
    </message>
    <message>
        <source>Another check of this account is running.</source>
        <translation>Ya hay otra comprobación de esta cuenta en curso.</translation>
    </message>
    <message>
        <source>Error: the server does not offer STARTTLS</source>
        <translation>Error: el servidor no ofrece STARTTLS</translation>
    </message>
    <message>
        <source>Error: the server sent data before the secure connection began</source>
        <translation>Error: el servidor envió datos antes de que empezara la conexión segura</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>the server&apos;s certificate is not trusted (self-signed certificate)</source>
        <translation>el certificado del servidor no es de confianza (certificado autofirmado)</translation>
    </message>
    <message>
        <source>the server&apos;s certificate is not trusted (issued by an unknown authority)</source>
        <translation>el certificado del servidor no es de confianza (emitido por una autoridad desconocida)</translation>
    </message>
    <message>
        <source>the server&apos;s certificate is not trusted</source>
        <translation>el certificado del servidor no es de confianza</translation>
    </message>
    <message>
        <source>the server&apos;s certificate was issued for another name (%1)</source>
        <translation>el certificado del servidor se emitió para otro nombre (%1)</translation>
    </message>
    <message>
        <source>the server&apos;s certificate has expired</source>
        <translation>el certificado del servidor ha caducado</translation>
    </message>
    <message>
        <source>the server&apos;s certificate is not valid yet</source>
        <translation>el certificado del servidor aún no es válido</translation>
    </message>
    <message>
        <source>the server&apos;s certificate has been revoked</source>
        <translation>el certificado del servidor ha sido revocado</translation>
    </message>
    <message>
        <source>the server&apos;s certificate is not meant for a server</source>
        <translation>el certificado del servidor no está destinado a un servidor</translation>
    </message>
    <message>
        <source>the server sent no certificate</source>
        <translation>el servidor no envió ningún certificado</translation>
    </message>
    <message>
        <source>the server&apos;s certificate has changed</source>
        <translation>el certificado del servidor ha cambiado</translation>
    </message>
    <message>
        <source>the secure connection could not be made (the server closed the connection)</source>
        <translation>no se pudo establecer la conexión segura (el servidor cerró la conexión)</translation>
    </message>
    <message>
        <source>the secure connection could not be made (the server stopped answering)</source>
        <translation>no se pudo establecer la conexión segura (el servidor dejó de responder)</translation>
    </message>
    <message>
        <source>the secure connection could not be made (the server does not offer TLS 1.2 or later)</source>
        <translation>no se pudo establecer la conexión segura (el servidor no ofrece TLS 1.2 o posterior)</translation>
    </message>
    <message>
        <source>the secure connection could not be made (the server did not answer in TLS)</source>
        <translation>no se pudo establecer la conexión segura (el servidor no respondió en TLS)</translation>
    </message>
    <message>
        <source>the secure connection could not be made (the server offers no encryption Velmora accepts)</source>
        <translation>no se pudo establecer la conexión segura (el servidor no ofrece ningún cifrado que Velmora acepte)</translation>
    </message>
    <message>
        <source>the secure connection could not be made</source>
        <translation>no se pudo establecer la conexión segura</translation>
    </message>
    <message>
        <source>Error: the settings store could not be written: %1</source>
        <translation>Error: no se pudo escribir en el almacén de configuración: %1</translation>
    </message>
    <message>
        <source>Error: no server is set.</source>
        <translation>Error: no se ha indicado ningún servidor.</translation>
    </message>
    <message>
        <source>Error: invalid interval.</source>
        <translation>Error: intervalo no válido.</translation>
    </message>
</context>
<context>
    <name>CCheckerDlg</name>
    <message>
        <source>Use desktop notifications</source>
        <translation>Usar las notificaciones del escritorio</translation>
    </message>
    <message>
        <source>The password is kept in the desktop&apos;s keyring.</source>
        <translation>La contraseña se guarda en el depósito de claves del escritorio.</translation>
    </message>
    <message>
        <source>No keyring is running: the password is kept sealed in Velmora&apos;s settings file.</source>
        <translation>No hay ningún depósito de claves en marcha: la contraseña se guarda sellada en el archivo de configuración de Velmora.</translation>
    </message>
    <message>
        <source>Velmora keeps running, but it cannot keep your settings while this file cannot be used.</source>
        <translation>Velmora sigue en marcha, pero no puede guardar su configuración mientras no pueda usar este archivo.</translation>
    </message>
    <message>
        <source>Sound file (*.wav)</source>
        <translation>Archivo de sonido (*.wav)</translation>
    </message>
    <message>
        <source>Email client</source>
        <translation>Cliente de correo</translation>
    </message>
    <message>
        <source>Velmora could not check mail: %1</source>
        <translation>Velmora no pudo comprobar el correo: %1</translation>
    </message>
    <message>
        <source>1 message</source>
        <translation>1 mensaje</translation>
    </message>
    <message numerus="yes">
        <source>%n messages</source>
        <translation>
            <numerusform>%n mensaje</numerusform>
            <numerusform>%n mensajes</numerusform>
        </translation>
    </message>
    <message>
        <source>Velmora — %1, %2</source>
        <translation>Velmora — %1, %2</translation>
    </message>
    <message numerus="yes">
        <source>%n new</source>
        <translation>
            <numerusform>%n nuevo</numerusform>
            <numerusform>%n nuevos</numerusform>
        </translation>
    </message>
    <message>
        <source>Last check failed: %1</source>
        <translation>Falló la última comprobación: %1</translation>
    </message>
    <message>
        <source>Last check: %1</source>
        <translation>Última comprobación: %1</translation>
    </message>
    <message>
        <source>The settings store &quot;%1&quot; cannot be written: %2.</source>
        <translation>No se puede escribir en el almacén de configuración &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguna</translation>
    </message>
    <message>
        <source>The password will be sent unencrypted.</source>
        <translation>La contraseña se enviará sin cifrar.</translation>
    </message>
    <message>
        <source>A check is running already.</source>
        <translation>Ya hay una comprobación en marcha.</translation>
    </message>
    <message>
        <source>Velmora keeps running in the tray. Use Exit to quit.</source>
        <translation>Velmora sigue en marcha en la bandeja. Use Salir para terminar.</translation>
    </message>
    <message>
        <source>Velmora keeps running in the task list. Use Exit to quit.</source>
        <translation>Velmora sigue en marcha en la lista de tareas. Use Salir para terminar.</translation>
    </message>
    <message>
        <source>Desktop default: %1</source>
        <translation>Predeterminado del escritorio: %1</translation>
    </message>
    <message>
        <source>No email client chosen</source>
        <translation>No se ha elegido ningún cliente de correo</translation>
    </message>
    <message>
        <source>Certificates (*.pem *.crt)</source>
        <translation>Certificados (*.pem *.crt)</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Todos los archivos</translation>
    </message>
    <message>
        <source>No sound: the sound server cannot be reached.</source>
        <translation>Sin sonido: no se puede contactar con el servidor de sonido.</translation>
    </message>
    <message>
        <source>Waiting for the desktop&apos;s keyring to keep the password.</source>
        <translation>Esperando a que el depósito de claves del escritorio guarde la contraseña.</translation>
    </message>
    <message>
        <source>The desktop&apos;s keyring did not take the password: it is kept sealed in Velmora&apos;s settings file.</source>
        <translation>El depósito de claves del escritorio no aceptó la contraseña: se guarda sellada en el archivo de configuración de Velmora.</translation>
    </message>
    <message>
        <source>The password is kept sealed in Velmora&apos;s settings file.</source>
        <translation>La contraseña se guarda sellada en el archivo de configuración de Velmora.</translation>
    </message>
    <message>
        <source>No keyring is running: a remembered password is kept sealed in Velmora&apos;s settings file.</source>
        <translation>No hay ningún depósito de claves en marcha: una contraseña recordada se guarda sellada en el archivo de configuración de Velmora.</translation>
    </message>
    <message>
        <source>A remembered password is kept in the desktop&apos;s keyring.</source>
        <translation>Una contraseña recordada se guarda en el depósito de claves del escritorio.</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Comprobando…</translation>
    </message>
    <message>
        <source>Checking %1…</source>
        <translation>Comprobando %1…</translation>
    </message>
</context>
<context>
    <name>CCommandLine</name>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>opción desconocida &apos;%1&apos;</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argumento inesperado &apos;%1&apos;</translation>
    </message>
    <message>
        <source>-m and --check cannot be used together</source>
        <translation>-m y --check no se pueden usar juntos</translation>
    </message>
    <message>
        <source>--json goes with --check</source>
        <translation>--json va con --check</translation>
    </message>
    <message>
        <source>Usage: velmora [-m] [Qt options]
       velmora --check [--json]
Watches a POP3 mailbox and tells you when new mail has arrived.

  -m         start hidden in the tray
  --check    check the mailbox once with the stored settings, print
             &quot;N messages, M new&quot; and one line per new message, and exit:
             0 new mail, 1 none, 2 error
  --json     with --check: print the result as one JSON object
  --version  print the version and exit
  --help     print this help and exit

Qt&apos;s own options (-platform, -display, -style, ...) are taken as well.
A second start hands its command line to the copy already running:
a plain start shows its window, -m leaves it as it is.
The settings are read from $VELMORA_STORE, or else from
$XDG_CONFIG_HOME/velmora/store.sqlite3.
</source>
        <translation>Uso: velmora [-m] [opciones de Qt]
     velmora --check [--json]
Vigila un buzón POP3 y le avisa cuando llega correo nuevo.

  -m         iniciar oculto en la bandeja
  --check    comprobar el buzón una vez con la configuración guardada,
             escribir &quot;N mensajes, M nuevos&quot; y una línea por mensaje
             nuevo, y salir: 0 correo nuevo, 1 ninguno, 2 error
  --json     con --check: escribir el resultado como un objeto JSON
  --version  escribir la versión y salir
  --help     escribir esta ayuda y salir

También se aceptan las opciones propias de Qt (-platform, -display,
-style, ...). Un segundo inicio entrega su línea de órdenes a la copia
que ya se ejecuta: un inicio normal muestra su ventana, -m la deja como
está. La configuración se lee de $VELMORA_STORE o, si no, de
$XDG_CONFIG_HOME/velmora/store.sqlite3.
</translation>
    </message>
    <message>
        <source>Try &apos;velmora --help&apos; for more information.</source>
        <translation>Pruebe &apos;velmora --help&apos; para más información.</translation>
    </message>
</context>
<context>
    <name>CRegistryStore</name>
    <message>
        <source>&quot;%1&quot; is not a folder</source>
        <translation>&quot;%1&quot; no es una carpeta</translation>
    </message>
    <message>
        <source>its folder cannot be created (%1)</source>
        <translation>no se puede crear su carpeta (%1)</translation>
    </message>
    <message>
        <source>The settings store &quot;%1&quot; cannot be used: %2.</source>
        <translation>No se puede usar el almacén de configuración &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>no folder for it is known (neither XDG_CONFIG_HOME nor HOME names one)</source>
        <translation>no se conoce ninguna carpeta para él (ni XDG_CONFIG_HOME ni HOME indican una)</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>no es un archivo normal</translation>
    </message>
    <message>
        <source>it cannot be created (%1)</source>
        <translation>no se puede crear (%1)</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>no queda memoria</translation>
    </message>
    <message>
        <source>it cannot be written</source>
        <translation>no se puede escribir en él</translation>
    </message>
    <message>
        <source>it is not a database</source>
        <translation>no es una base de datos</translation>
    </message>
    <message>
        <source>it is damaged</source>
        <translation>está dañado</translation>
    </message>
    <message>
        <source>it is a database of another program</source>
        <translation>es una base de datos de otro programa</translation>
    </message>
    <message>
        <source>it was written by a newer version of %1</source>
        <translation>lo escribió una versión más reciente de %1</translation>
    </message>
    <message>
        <source>its journal cannot be set up (%1)</source>
        <translation>no se puede preparar su diario (%1)</translation>
    </message>
    <message>
        <source>its tables cannot be created (%1)</source>
        <translation>no se pueden crear sus tablas (%1)</translation>
    </message>
    <message>
        <source>The settings store &quot;%1&quot; cannot be written: %2.</source>
        <translation>No se puede escribir en el almacén de configuración &quot;%1&quot;: %2.</translation>
    </message>
</context>
<context>
    <name>CSettings</name>
    <message>
        <source>the first run&apos;s settings could not be saved</source>
        <translation>no se pudo guardar la configuración inicial</translation>
    </message>
    <message>
        <source>the settings could not be saved</source>
        <translation>no se pudo guardar la configuración</translation>
    </message>
    <message>
        <source>the password could not be saved</source>
        <translation>no se pudo guardar la contraseña</translation>
    </message>
</context>
<context>
    <name>CStringTable</name>
    <message>
        <source>&amp;About Velmora</source>
        <translation>&amp;Acerca de Velmora</translation>
    </message>
    <message>
        <source>You got a new message from %1</source>
        <translation>Tiene un mensaje nuevo de %1</translation>
    </message>
    <message>
        <source>You got 1 new message.</source>
        <translation>Tiene 1 mensaje nuevo.</translation>
    </message>
    <message numerus="yes">
        <source>You got %n new messages.</source>
        <translation>
            <numerusform>Tiene %n mensaje nuevo.</numerusform>
            <numerusform>Tiene %n mensajes nuevos.</numerusform>
        </translation>
    </message>
    <message>
        <source>You have 1 message.</source>
        <translation>Tiene 1 mensaje.</translation>
    </message>
    <message numerus="yes">
        <source>You have %n messages.</source>
        <translation>
            <numerusform>Tiene %n mensaje.</numerusform>
            <numerusform>Tiene %n mensajes.</numerusform>
        </translation>
    </message>
    <message>
        <source>The interval must be greater than 0.</source>
        <translation>El intervalo debe ser mayor que 0.</translation>
    </message>
    <message>
        <source>You must choose the email client.</source>
        <translation>Debe elegir el cliente de correo.</translation>
    </message>
    <message>
        <source>The port must be a number from 1 to 65535.</source>
        <translation>El puerto debe ser un número del 1 al 65535.</translation>
    </message>
    <message>
        <source>and 1 more</source>
        <translation>y 1 más</translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>y %n más</numerusform>
            <numerusform>y %n más</numerusform>
        </translation>
    </message>
    <message>
        <source>The sound could not be played</source>
        <translation>No se pudo reproducir el sonido</translation>
    </message>
    <message>
        <source>Enter your server name.</source>
        <translation>Escriba el nombre de su servidor.</translation>
    </message>
    <message>
        <source>Enter your account name.</source>
        <translation>Escriba el nombre de su cuenta.</translation>
    </message>
    <message>
        <source>Enter your email password.</source>
        <translation>Escriba la contraseña de su correo.</translation>
    </message>
    <message>
        <source>You must choose the sound file to play.</source>
        <translation>Debe elegir el archivo de sonido que se reproducirá.</translation>
    </message>
    <message>
        <source>The CA file cannot be read.</source>
        <translation>No se puede leer el archivo de CA.</translation>
    </message>
</context>
<context>
    <name>CTrustDlg</name>
    <message>
        <source>The certificate of %1 has changed since you trusted it.</source>
        <translation>El certificado de %1 ha cambiado desde que confió en él.</translation>
    </message>
    <message>
        <source>Velmora cannot verify the certificate of %1:</source>
        <translation>Velmora no puede verificar el certificado de %1:</translation>
    </message>
    <message>
        <source>Subject: %1</source>
        <translation>Sujeto: %1</translation>
    </message>
    <message>
        <source>Issuer: %1</source>
        <translation>Emisor: %1</translation>
    </message>
    <message>
        <source>Valid from %1 to %2</source>
        <translation>Válido desde %1 hasta %2</translation>
    </message>
    <message>
        <source>Trusted before (SHA-256):</source>
        <translation>De confianza antes (SHA-256):</translation>
    </message>
    <message>
        <source>Now (SHA-256):</source>
        <translation>Ahora (SHA-256):</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint:</source>
        <translation>Huella SHA-256:</translation>
    </message>
    <message>
        <source>Trust it only if you know that this is your server&apos;s certificate.</source>
        <translation>Confíe en él solo si sabe que es el certificado de su servidor.</translation>
    </message>
</context>
<context>
    <name>CUniqueInstance</name>
    <message>
        <source>another copy runs for this store but did not answer</source>
        <translation>otra copia está en marcha con este almacén pero no respondió</translation>
    </message>
    <message>
        <source>the name %1 keeps changing hands on the session bus</source>
        <translation>el nombre %1 cambia de dueño una y otra vez en el bus de sesión</translation>
    </message>
    <message>
        <source>the name %1 on the session bus belongs to a program that did not take the command line: %2</source>
        <translation>el nombre %1 del bus de sesión pertenece a un programa que no aceptó la línea de órdenes: %2</translation>
    </message>
</context>
<context>
    <name>Resources</name>
    <message>
        <source>About Velmora</source>
        <translation>Acerca de Velmora</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Check email now!</source>
        <translation>¡Comprobar ahora!</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Recordar contraseña</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Iniciar con la sesión</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Servidor:</translation>
    </message>
    <message>
        <source>Account:</source>
        <translation>Cuenta:</translation>
    </message>
    <message>
        <source>Check every:</source>
        <translation>Intervalo:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto(s)</translation>
    </message>
    <message>
        <source>On new email:</source>
        <translation>Correo nuevo:</translation>
    </message>
    <message>
        <source>Choose sound...</source>
        <translation>Elegir sonido...</translation>
    </message>
    <message>
        <source>Choose email client...</source>
        <translation>Elegir cliente...</translation>
    </message>
    <message>
        <source>Use default sound</source>
        <translation>Sonido predeterminado</translation>
    </message>
    <message>
        <source>Enter your password </source>
        <translation>Escriba su contraseña </translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Enter password for</source>
        <translation>Contraseña para</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Opciones...</translation>
    </message>
    <message>
        <source>Open mail</source>
        <translation>Abrir el correo</translation>
    </message>
    <message>
        <source>Show again</source>
        <translation>Mostrar de nuevo</translation>
    </message>
    <message>
        <source>Security:</source>
        <translation>Seguridad:</translation>
    </message>
    <message>
        <source>Trust this certificate</source>
        <translation>Confiar en este certificado</translation>
    </message>
    <message>
        <source>CA file:</source>
        <translation>Archivo CA:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Play a sound</source>
        <translation>Reproducir un sonido</translation>
    </message>
    <message>
        <source>Start email client</source>
        <translation>Abrir el cliente de correo</translation>
    </message>
</context>
</TS>
